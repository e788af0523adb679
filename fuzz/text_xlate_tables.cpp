// Translation tables of any text, applied to a machine whose RAM and VRAM hold what the tables
// look for: the loader, the fixed-address passes, the argument strings replaced on a dispatch and
// the font patches after an upload. Beyond the sanitizers every byte of RAM and every VRAM pixel
// that changes must lie where the tables said they would write: a label's width, a message's
// source and terminator, a separator, the scratch string below the stack, a patch's rectangle.
//
// Input: one byte choosing the language, the table up to the first zero byte, then bytes that
// steer the machine (which table sources are placed in RAM and VRAM, where, and the registers).
#include "core/machine_reset.h"
#include "core/memory.h"
#include "frontend/machine_layers.h"
#include "fuzz/fuzz_input.h"
#include "gpu/gpu.h"
#include "gpu/gr_backend.h"
#include "mods/dispatch_hooks.h"
#include "mods/mod_runtime_hooks.h"
#include "mods/mod_runtime_session.h"
#include "mods/text_xlate.h"
#include "mods/text_xlate_state.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <vector>

namespace {

constexpr uint32_t kRamBytes = 2 * 1024 * 1024, kRamMask = kRamBytes - 1;
constexpr uint32_t kStringMax = 512;

struct Steer {
    const uint8_t* p;
    const uint8_t* end;
    uint8_t byte() { return p < end ? *p++ : 0; }
    uint32_t word() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(byte()) << (8 * i);
        return v;
    }
};

void place(uint8_t* ram, uint32_t addr, const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i)
        ram[(addr + uint32_t(i)) & kRamMask] = bytes[i];
}

// A span of RAM (offsets wrap as the translator's do) the tables may write.
struct Span {
    uint32_t at, n;
    bool holds(uint32_t a) const { return ((a - at) & kRamMask) < n; }
};

[[noreturn]] void fail(const char* what, uint32_t where) {
    std::fprintf(stderr, "%s at 0x%08X\n", what, where);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static bool ready = false;
    if (!ready) {
        unsetenv("PSX_LANG");
        unsetenv("PSX_XLATE_CAPTURE");
        machine_layers_install();
        gpu_init();
        ready = true;
    }
    psx_machine_reset();
    gpu_reset_state(0);
    text_xlate::reset();

    const uint8_t* end = data + size;
    const uint8_t* zero = std::find(data + 1, end, uint8_t(0));
    const std::filesystem::path dir = fuzz_scratch_dir() / "project";
    std::filesystem::create_directories(dir / "translations");
    fuzz_write_file("project/translations/table.toml", data + 1, size_t(zero - (data + 1)));
    static const char* const kLanguages[] = {"en", "fr", "jp", "off", "de"};
    try {
        text_xlate_init(dir.c_str(), kLanguages[data[0] % 5]);
    } catch (const std::exception&) {
        return 0; // a malformed table ends the start-up: nothing is applied
    }
    Steer steer{zero < end ? zero + 1 : end, end};
    text_xlate::State& s = text_xlate::state();
    uint8_t* ram = memory_get_ram_ptr();

    // What the tables look for, put where they look for it, or left out.
    std::vector<Span> allowed;
    for (const text_xlate::GlyphLabel& g : s.glyph_labels) {
        if (steer.byte() & 1) place(ram, g.addr, g.src.data(), g.src.size());
        allowed.push_back(Span{g.addr & kRamMask, g.width});
    }
    for (const text_xlate::MsgInplace& m : s.msg_inplace) {
        if (steer.byte() & 1) place(ram, m.addr, m.src.data(), m.src.size());
        allowed.push_back(Span{m.addr & kRamMask, uint32_t(m.src.size()) + 2});
    }
    for (const text_xlate::NulSep& sep : s.msg_seps) {
        static const uint8_t kBlank[2] = {0x40, 0x81};
        if (steer.byte() & 1) place(ram, sep.addr, kBlank, 2);
        allowed.push_back(Span{sep.addr & kRamMask, 2});
    }
    CPUState cpu{};
    cpu.gpr[29] = 0x80000000u | (steer.word() & 0x1FFFFCu);
    cpu.gpr[31] = steer.word();
    const uint32_t scratch = (cpu.gpr[29] & ~7u) - 0x900;
    allowed.push_back(Span{scratch & kRamMask, kStringMax + 2});
    std::vector<const text_xlate::TableEntry*> sources;
    for (const auto& [hash, entries] : s.table)
        for (const text_xlate::TableEntry& e : entries)
            sources.push_back(&e);
    for (int reg = 4; reg <= 7; ++reg) {
        cpu.gpr[reg] = steer.word();
        const uint8_t pick = steer.byte();
        if (sources.empty() || !(pick & 1)) continue;
        const text_xlate::TableEntry& e = *sources[(pick >> 1) % sources.size()];
        place(ram, cpu.gpr[reg], e.src.data(), e.src.size());
        static const uint8_t kEnd[2] = {0xFF, 0xFF};
        place(ram, cpu.gpr[reg] + uint32_t(e.src.size()), kEnd, (pick & 2) ? 2 : 1);
    }
    for (const text_xlate::VramPatch& p : s.vram_patches)
        if (steer.byte() & 1)
            for (int r = 0; r < p.h; ++r)
                for (int c = 0; c < p.w; ++c)
                    gr_vram_write(p.x + c, p.y + r, p.src[size_t(r) * size_t(p.w) + size_t(c)]);

    const std::vector<uint8_t> ram_before(ram, ram + kRamBytes);
    const uint16_t* vram = gpu_get_vram();
    const std::vector<uint16_t> vram_before(vram, vram + 1024 * 512);

    text_xlate_on_dispatch(&cpu, steer.word());
    const int x = int(steer.word() % 1100) - 40, y = int(steer.word() % 560) - 20;
    const int w = int(steer.word() % 1100), h = int(steer.word() % 560);
    text_xlate_vram_upload(x, y, w, h);
    char json[512];
    static const char* const kViews[] = {"stats", "vpatch", "glyph", "todo", "list"};
    (void)text_xlate_debug_json(kViews[steer.byte() % 5], json, 1 + steer.byte() % sizeof json);

    constexpr uint32_t kBlock = 4096;
    for (uint32_t block = 0; block < kRamBytes; block += kBlock) {
        if (std::memcmp(ram + block, ram_before.data() + block, kBlock) == 0) continue;
        for (uint32_t a = block; a < block + kBlock; ++a) {
            if (ram[a] == ram_before[a]) continue;
            bool inside = false;
            for (const Span& span : allowed)
                inside = inside || span.holds(a);
            if (!inside) fail("RAM written outside the tables' places", a);
        }
    }
    for (size_t i = 0; i < vram_before.size(); ++i) {
        if (vram[i] == vram_before[i]) continue;
        const int px = int(i % 1024), py = int(i / 1024);
        bool inside = false;
        for (const text_xlate::VramPatch& p : s.vram_patches)
            inside = inside || (px >= p.x && px < p.x + p.w && py >= p.y && py < p.y + p.h);
        if (!inside) fail("VRAM written outside every patch", uint32_t(py) << 16 | uint32_t(px));
    }
    return 0;
}
