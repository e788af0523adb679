#include "debug/machine_view.h"

#include "core/memory.h"
#include "platform/mips_isa.h"
#include "debug/debug_cpu.h"

namespace {

constexpr uint32_t kPhys = 0x1FFFFFFF;
constexpr uint32_t kScratchBase = 0x1F800000;
constexpr uint32_t kScratchSize = 0x400;
constexpr uint32_t kRamWindow = 0x800000;
constexpr uint32_t kRamSize = 0x200000;
constexpr uint32_t kOverlayPeek = 0x80165000;

uint32_t load32(const uint32_t* p) {
    return __atomic_load_n(p, __ATOMIC_RELAXED);
}

uint32_t ram_word(uint32_t address) {
    const MachinePeek p = machine_peek(address & ~3u, 4);
    if (!p.src || p.len < 4) return 0;
    uint32_t w = 0;
    for (int i = 3; i >= 0; --i)
        w = (w << 8) | __atomic_load_n(p.src + i, __ATOMIC_RELAXED);
    return w;
}

void write_hex(JsonOut* o, const MachinePeek& p, size_t stop_room) {
    // Byte by byte with relaxed loads: the emulation thread may be writing meanwhile.
    uint8_t chunk[64];
    for (uint32_t done = 0; done < p.len;) {
        uint32_t n = p.len - done < sizeof chunk ? p.len - done : uint32_t(sizeof chunk);
        for (uint32_t i = 0; i < n; ++i)
            chunk[i] = __atomic_load_n(p.src + done + i, __ATOMIC_RELAXED);
        if (!jo_hex_bytes(o, chunk, n, stop_room)) return;
        done += n;
    }
}

} // namespace

extern "C" MachinePeek machine_peek(uint32_t address, uint32_t length) {
    const uint32_t phys = address & kPhys;
    MachinePeek p = {nullptr, 0};
    if (phys >= kScratchBase && phys < kScratchBase + kScratchSize) {
        const uint8_t* sp = memory_get_scratchpad_ptr();
        if (!sp) return p;
        const uint32_t off = phys - kScratchBase;
        p.src = sp + off;
        p.len = length < kScratchSize - off ? length : kScratchSize - off;
    } else if (phys < kRamWindow) {
        const uint8_t* r = memory_get_ram_ptr();
        if (!r) return p;
        const uint32_t off = phys % kRamSize;
        p.src = r + off;
        p.len = length < kRamSize - off ? length : kRamSize - off;
    }
    return p;
}

extern "C" int machine_call_site(uint32_t* ra, uint32_t* s0, uint32_t* jal_target) {
    *ra = *s0 = *jal_target = 0;
    const CPUState* cpu = __atomic_load_n(&debug_cpu_ptr, __ATOMIC_RELAXED);
    if (!cpu) return 0;
    *ra = load32(&cpu->gpr[MIPS_R_RA]);
    *s0 = load32(&cpu->gpr[MIPS_R_S0]);
    if (*ra >= 8) {
        const uint32_t at = (*ra & ~3u) - 8;
        const uint32_t insn = ram_word(at);
        const uint32_t op = mips_op(insn);
        if (op == MIPS_OP_J || op == MIPS_OP_JAL)
            *jal_target = (at & 0xF0000000u) | (mips_target(insn) << 2);
    }
    return 1;
}

extern "C" void machine_write_peek(JsonOut* o, uint32_t address, uint32_t length) {
    const MachinePeek p = machine_peek(address, length);
    jo_str(o, "{\"addr\":");
    jo_hex32q(o, address);
    jo_str(o, ",\"len\":");
    jo_u64(o, p.src ? p.len : 0);
    jo_str(o, ",\"hex\":\"");
    if (p.src) write_hex(o, p, 3);
    jo_str(o, "\"}");
}

extern "C" void machine_write_cpu_members(JsonOut* o) {
    const CPUState* cpu = __atomic_load_n(&debug_cpu_ptr, __ATOMIC_RELAXED);
    static const uint32_t kZero[32] = {};
    const uint32_t* gpr = cpu ? cpu->gpr : kZero;
    auto reg = [&](const char* name, const uint32_t* p) {
        jo_str(o, name);
        jo_hex32q(o, cpu ? load32(p) : 0);
    };
    const uint32_t sr = cpu ? load32(&cpu->cop0[PSX_COP0_SR]) : 0;
    reg("\"pc\":", cpu ? &cpu->pc : kZero);
    reg(",\"hi\":", cpu ? &cpu->hi : kZero);
    reg(",\"lo\":", cpu ? &cpu->lo : kZero);
    reg(",\"sr\":", cpu ? &cpu->cop0[PSX_COP0_SR] : kZero);
    reg(",\"cause\":", cpu ? &cpu->cop0[PSX_COP0_CAUSE] : kZero);
    reg(",\"epc\":", cpu ? &cpu->cop0[PSX_COP0_EPC] : kZero);
    jo_str(o, ",\"iec\":");
    jo_u64(o, sr & 1);
    jo_str(o, ",\"im2\":");
    jo_u64(o, (sr >> 10) & 1);
    jo_str(o, ",\"gpr\":[");
    for (int i = 0; i < 32; ++i) {
        if (i) jo_str(o, ",");
        jo_hex32q(o, cpu ? load32(&gpr[i]) : 0);
    }
    jo_str(o, "]");
}

extern "C" int hb_append_ram_peek(char* buf, int pos, int size, uint32_t address, uint32_t length) {
    if (!buf || size <= 0 || pos < 0 || pos >= size) return pos;
    JsonOut o = {buf, size_t(size), size_t(pos)};
    machine_write_peek(&o, address, length);
    return int(o.pos);
}

extern "C" int hb_format_cpu_scratchpad(char* buf, int size) {
    if (!buf || size <= 0) return 0;
    if (size < 64) {
        buf[0] = 0;
        return 0;
    }
    JsonOut o = json_out(buf, size_t(size));
    jo_str(&o, "  \"cpu\":{");
    machine_write_cpu_members(&o);
    jo_str(&o, "},\n  \"scratchpad\":\"");
    const MachinePeek sp = machine_peek(kScratchBase, kScratchSize);
    if (sp.src) write_hex(&o, sp, 3);
    jo_str(&o, "\",\n  \"ram_peeks\":{\"ra\":");
    uint32_t ra, s0, jal;
    machine_call_site(&ra, &s0, &jal);
    // Each peek through the appender the freeze dump's and heartbeat's writers share.
    const auto peek = [&](uint32_t address, uint32_t length) {
        o.pos = size_t(hb_append_ram_peek(buf, int(o.pos), size, address, length));
    };
    peek(ra < 32 ? (ra & ~3u) : (ra & ~3u) - 32, 64);
    jo_str(&o, ",\"s0\":");
    peek(s0 < 16 ? (s0 & ~3u) : (s0 & ~3u) - 16, 48);
    jo_str(&o, ",\"jal_target\":");
    peek(jal, jal ? 64 : 0);
    jo_str(&o, ",\"overlay_80165000\":");
    peek(kOverlayPeek, 64);
    jo_str(&o, "}");
    return int(o.pos);
}
