#include "core/cpu/traps.h"

#include "core/bios_module.h"
#include "core/cpu/dirty_ram_interp.h"
#include "config/env_switch.h"
#include "core/cpu/exception_entry.h"
#include "core/interrupts.h"
#include "core/layer_hooks.h"
#include "core/memory.h"
#include "platform/mips_isa.h"
#include "core/cpu/scheduler.h"
#include "trace/dispatch_rings.h"
#include "core/session_values.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

BailFirst s_bail_first;
RaTripwire s_ra_tw;

constexpr uint32_t kV0 = MIPS_R_V0, kA0 = MIPS_R_A0, kA1 = MIPS_R_A1, kA2 = MIPS_R_A2,
                   kA3 = MIPS_R_A3, kS0 = MIPS_R_S0, kS1 = MIPS_R_S1, kS2 = MIPS_R_S2,
                   kT9 = MIPS_R_T9, kSp = MIPS_R_SP, kRa = MIPS_R_RA;
constexpr uint32_t kSrIec = 0x1, kSrIm2 = 0x400, kSrBev = 0x400000;
constexpr uint32_t kCauseExcCode = 0x7C, kCauseExcShift = 2; // CAUSE bits 6..2
constexpr uint32_t kIgnoredKey = 0xE10;
constexpr uint32_t kCallbackTable = 0x800DFEE0, kCallbackMask = 0x800DFF0C;

PsxBailSlot s_bail_ledger[PSX_BAIL_LEDGER_SLOTS];
uint32_t s_bail_unique = 0;
bool s_bail_first_latched = false;
int s_unaligned_reports = 0;

uint32_t frame32() {
    return static_cast<uint32_t>(psx_frame_count());
}

// Appends to a fixed buffer, snprintf-style; the text is cut at the buffer's end.
struct Report {
    char* buf;
    size_t cap;
    size_t len = 0;
    void add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (len + 1 >= cap) return;
        va_list ap;
        va_start(ap, fmt);
        const int n = std::vsnprintf(buf + len, cap - len, fmt, ap);
        va_end(ap);
        if (n > 0) len = std::min(cap - 1, len + static_cast<size_t>(n));
    }
};

bool fail_fast_unknown_dispatch() {
    return psx_env_flag_or("PSX_FAIL_FAST_UNKNOWN_DISPATCH", 1) != 0;
}

uint32_t sext16(uint32_t w) {
    return static_cast<uint32_t>(mips_simm(w));
}
bool is_special(uint32_t w, uint32_t funct) {
    return mips_op(w) == MIPS_OP_SPECIAL && mips_funct(w) == funct;
}
bool is_jr_of(uint32_t w, uint32_t reg) {
    return is_special(w, MIPS_FN_JR) && mips_rs(w) == reg;
}
// li r, k: ADDIU from r0.
bool is_li(uint32_t w) {
    return mips_op(w) == MIPS_OP_ADDIU && mips_rs(w) == MIPS_R_ZERO;
}
void set_reg(CPUState* cpu, uint32_t r, uint32_t value) {
    if (r != 0) cpu->gpr[r] = value;
}

// The few jump trampolines a game leaves where code used to be: a jump through a register, a
// plain jump, a constant loaded and jumped to, or a jump table. True with `pc` set when one of
// them names the real target.
bool resolve_trampoline(CPUState* cpu, uint32_t target) {
    const uint32_t w0 = cpu->read_word(target), w1 = cpu->read_word(target + 4),
                   w2 = cpu->read_word(target + 8);
    if (is_special(w0, MIPS_FN_JR)) {
        cpu->pc = cpu->gpr[mips_rs(w0)];
        return true;
    }
    if (mips_op(w0) == MIPS_OP_J) {
        cpu->pc = (target & 0xF0000000u) | (mips_target(w0) << 2);
        return true;
    }
    if (is_li(w0) && is_jr_of(w1, mips_rt(w0))) {
        if (is_li(w2)) set_reg(cpu, mips_rt(w2), sext16(w2)); // delay slot
        cpu->pc = sext16(w0);
        return true;
    }
    if (mips_op(w0) != MIPS_OP_LUI) return false;
    const uint32_t r = mips_rt(w0);
    if (mips_rs(w1) != r || mips_rt(w1) != r) return false;
    uint32_t value;
    if (mips_op(w1) == MIPS_OP_ORI)
        value = (mips_imm(w0) << 16) | mips_imm(w1);
    else if (mips_op(w1) == MIPS_OP_ADDIU)
        value = (mips_imm(w0) << 16) + sext16(w1);
    else
        return false;
    if (is_jr_of(w2, r)) {
        cpu->pc = value;
        return true;
    }
    // sll d, i, 2 / addu r, r, d / lw r, x(r) / jr r: the LW's offset is not part of the table
    // address the game computes here.
    const uint32_t w3 = cpu->read_word(target + 12), w4 = cpu->read_word(target + 16);
    uint32_t w5 = cpu->read_word(target + 20);
    if (w5 == 0) w5 = cpu->read_word(target + 24);
    if (!is_special(w2, MIPS_FN_SLL) || mips_sa(w2) != 2) return false;
    const uint32_t d = mips_rd(w2), index_reg = mips_rt(w2);
    const bool is_add = is_special(w3, MIPS_FN_ADD) || is_special(w3, MIPS_FN_ADDU);
    if (!is_add || mips_sa(w3) != 0 || mips_rd(w3) != r) return false;
    const bool adds_d =
        (mips_rs(w3) == r && mips_rt(w3) == d) || (mips_rs(w3) == d && mips_rt(w3) == r);
    if (!adds_d) return false;
    if (mips_op(w4) != MIPS_OP_LW || mips_rs(w4) != r || mips_rt(w4) != r) return false;
    if (!is_jr_of(w5, r)) return false;
    cpu->pc = cpu->read_word(value + 4 * cpu->gpr[index_reg]);
    return true;
}

[[noreturn]] void misaligned_dispatch_report(CPUState* cpu, uint32_t target, uint32_t key) {
    static char text[16384];
    Report r{text, sizeof text};
    r.add("DISPATCH FATAL: misaligned target 0x%08X\n  aligned form: 0x%08X\n  physical:     "
          "0x%08X\n  cpu->pc:      0x%08X\n  $ra:          0x%08X\n  $t9:          0x%08X\n  "
          "$v0:          0x%08X\n  $a0:          0x%08X\n  $a1:          0x%08X\n  $a2:          "
          "0x%08X\n  $a3:          0x%08X\n  COP0_EPC:     0x%08X\n  COP0_SR:      0x%08X\n  "
          "COP0_Cause:   0x%08X\n",
          target, target & ~3u, key, cpu->pc, cpu->gpr[kRa], cpu->gpr[kT9], cpu->gpr[kV0],
          cpu->gpr[kA0], cpu->gpr[kA1], cpu->gpr[kA2], cpu->gpr[kA3], cpu->cop0[PSX_COP0_EPC],
          cpu->cop0[PSX_COP0_SR], cpu->cop0[PSX_COP0_CAUSE]);
    const uint64_t seq = crash_trace_dispatch_seq_get();
    const uint32_t n = seq < 32 ? static_cast<uint32_t>(seq) : 32;
    r.add("\n  dispatch_tail (last %u of %llu):\n", n, static_cast<unsigned long long>(seq));
    for (uint32_t i = 0; i < n && r.len < 16336; ++i)
        r.add("    [%3u] 0x%08X\n", i, crash_trace_dispatch_ring_get(seq - n + i));
    const uint32_t wanted[2] = {target, target & ~3u};
    for (int k = 0; k < 2; ++k) {
        if (k == 1 && wanted[1] == wanted[0]) break;
        r.add("\n  RAM scan for 0x%08X:\n", wanted[k]);
        int found = 0;
        for (uint32_t off = 0; off < PSX_RAM_SIZE && found < 16 && r.len < 16320; off += 4) {
            uint32_t w;
            std::memcpy(&w, ram + off, 4);
            if (w != wanted[k]) continue;
            r.add("    RAM[0x%08X] = 0x%08X\n", 0x80000000u + off, w);
            ++found;
        }
        if (found == 0) r.add("    (not found in 2MB PSX RAM)\n");
    }
    std::fputs(text, stderr);
    trap_crash(text);
}

} // namespace

extern "C" BailFirst* psx_bail_first(void) {
    return &s_bail_first;
}

extern "C" RaTripwire* psx_ra_tripwire_record(void) {
    return &s_ra_tw;
}

extern "C" int psx_is_dispatchable(uint32_t address) {
    return address != 0 && address != PSX_EXCEPTION_SENTINEL;
}

extern "C" int psx_syscall(CPUState* cpu) {
    uint32_t& sr = cpu->cop0[PSX_COP0_SR];
    const uint32_t code = cpu->gpr[kA0];
    switch (code) {
    case 1: // EnterCriticalSection
        cpu->gpr[kV0] = sr & kSrIec;
        sr &= ~kSrIec;
        psx_scheduler()->pc0_reason = PSX_PC0_CRITICAL_SECTION;
        cpu->pc = 0;
        return 0;
    case 2: // ExitCriticalSection
        sr |= kSrIec | kSrIm2;
        cpu->gpr[kV0] = 0;
        psx_scheduler()->pc0_reason = PSX_PC0_CRITICAL_SECTION;
        cpu->pc = 0;
        return 0;
    case 3:
        return psx_sched_change_thread(cpu);
    default:
        break;
    }
    if (cpu->read_word(0x80000080u) == 0) {
        char text[128];
        std::snprintf(text, sizeof text, "SYSCALL %u with no handler @ PC=0x%08X", code, cpu->pc);
        trap_crash(text);
    }
    cpu->cop0[PSX_COP0_EPC] = cpu->pc;
    cpu->cop0[PSX_COP0_CAUSE] =
        (cpu->cop0[PSX_COP0_CAUSE] & ~kCauseExcCode) | (MIPS_EXC_SYSCALL << kCauseExcShift);
    sr = (sr & ~0x3Fu) | ((sr & 0x0Fu) << 2);
    psx_dispatch(cpu, (sr & kSrBev) ? 0xBFC00180u : 0x80000080u);
    return 1;
}

extern "C" void psx_break(CPUState*, uint32_t code, uint32_t pc) {
    char text[128];
    std::snprintf(text, sizeof text, "BREAK @ PC=0x%08X, code=0x%05X", pc, code & 0xFFFFF);
    trap_crash(text);
}

extern "C" void psx_overflow_exception(CPUState* cpu, uint32_t epc, int in_delay_slot) {
    constexpr uint32_t kCauseBd = 0x80000000u;
    uint32_t& cause = cpu->cop0[PSX_COP0_CAUSE];
    cause = (cause & ~(kCauseBd | kCauseExcCode)) | (MIPS_EXC_OV << kCauseExcShift) |
            (in_delay_slot ? kCauseBd : 0);
    uint32_t& sr = cpu->cop0[PSX_COP0_SR];
    sr = (sr & ~0x3Fu) | ((sr & 0x0Fu) << 2);
    cpu->cop0[PSX_COP0_EPC] = epc;
    cpu->pc = (sr & kSrBev) ? 0xBFC00180u : 0x80000080u;
}

extern "C" void psx_arith_overflow(CPUState* cpu) {
    char text[128];
    std::snprintf(text, sizeof text, "OVERFLOW @ PC=0x%08X", cpu->pc);
    trap_crash(text);
}

extern "C" void psx_unaligned_access(CPUState* cpu, uint32_t address, uint32_t pc) {
    char text[1024];
    Report r{text, sizeof text};
    r.add("ADEL: addr=0x%08X PC=0x%08X ra=0x%08X v0=0x%08X a0=0x%08X t9=0x%08X (hit #%d)\n  "
          "Callback table at 0x800DFEE0:",
          address, pc, cpu->gpr[kRa], cpu->gpr[kV0], cpu->gpr[kA0], cpu->gpr[kT9],
          ++s_unaligned_reports);
    for (uint32_t i = 0; i <= 10; ++i)
        r.add(" [%u]=0x%08X", i, cpu->read_word(kCallbackTable + 4 * i));
    r.add("\n  Mask=0x%08X s0=0x%08X s1=0x%08X s2=0x%08X", cpu->read_word(kCallbackMask),
          cpu->gpr[kS0], cpu->gpr[kS1], cpu->gpr[kS2]);
    trap_crash(text);
}

extern "C" void psx_unknown_dispatch(CPUState* cpu, uint32_t target, uint32_t key) {
    if (target == PSX_EXCEPTION_SENTINEL && psx_get_in_exception()) {
        // The handler ran out of places to return to: back to the exception entry.
        cpu->pc = 0;
        psx_exception_longjmp();
    }
    if (target == PSX_EXCEPTION_SENTINEL) {
        ++dirty_ram_stats()->sentinel_reach_traps;
    } else if (target == 0) {
        psx_scheduler()->pc0_reason = PSX_PC0_JUMP_TO_ZERO;
        cpu->pc = 0;
        return;
    }
    if (key == kIgnoredKey) {
        cpu->pc = 0;
        return;
    }
    if (target & 3) misaligned_dispatch_report(cpu, target, key);
    if (resolve_trampoline(cpu, target)) return;

    psx_unknown_dispatch_record(target, key, cpu->gpr[kRa], cpu->gpr[kA0], cpu->gpr[kA1],
                                frame32());
    if (!fail_fast_unknown_dispatch()) {
        psx_scheduler()->pc0_reason = PSX_PC0_UNKNOWN_DISPATCH;
        cpu->pc = 0;
        return;
    }
    g_layer_hooks.debug.last_run_report("fail_fast_unknown_dispatch");
    // What the dump above just wrote and how to make the address known to the BIOS unit
    // generator, whole: every field has a fixed width, so the text is always 253 bytes and the
    // buffer never cuts it.
    char text[256];
    std::snprintf(text, sizeof text,
                  "FAIL-FAST unknown dispatch: addr=0x%08X phys=0x%08X ra=0x%08X a0=0x%08X "
                  "a1=0x%08X \xE2\x80\x94 see psx_last_run_report.json\n(BIOS code: add it to "
                  "the description's seeds, rerun tools/gen_bios_unit.py; "
                  "PSX_FAIL_FAST_UNKNOWN_DISPATCH=0 to go on)",
                  target, key, cpu->gpr[kRa], cpu->gpr[kA0], cpu->gpr[kA1]);
    trap_crash(text);
}

extern "C" void psx_bail_record(uint32_t site, uint32_t sp, uint32_t target, uint32_t ra) {
    if (!s_bail_first_latched) {
        s_bail_first_latched = true;
        s_bail_first.site_ra = site;
        s_bail_first.wild_pc = target;
        s_bail_first.site_sp = sp;
        s_bail_first.guest_sp = ra;
        s_bail_first.frame = frame32();
        s_bail_first.in_exc = static_cast<uint32_t>(psx_get_in_exception());
    }
    const uint32_t h = (site * 433u) ^ (target * 567u);
    for (uint32_t probe = 0; probe < 16; ++probe) {
        PsxBailSlot& slot = s_bail_ledger[(h + probe) & (PSX_BAIL_LEDGER_SLOTS - 1)];
        if (slot.used && slot.site == site && slot.target == target) {
            ++slot.count;
            return;
        }
        if (!slot.used) {
            slot = PsxBailSlot{site, target, sp, ra, 1, frame32(), 1};
            ++s_bail_unique;
            return;
        }
    }
    // The neighbourhood is full of other pairs: the count still goes somewhere visible.
    ++s_bail_ledger[h & (PSX_BAIL_LEDGER_SLOTS - 1)].count;
}

extern "C" void psx_bail_ledger_top(uint32_t* site, uint32_t* target, uint32_t* sp, uint32_t* ra,
                                    uint64_t* count, uint32_t* unique) {
    const PsxBailSlot* best = nullptr;
    for (const PsxBailSlot& slot : s_bail_ledger)
        if (slot.used && (!best || slot.count > best->count)) best = &slot;
    const PsxBailSlot none{};
    if (!best) best = &none;
    if (site) *site = best->site;
    if (target) *target = best->target;
    if (sp) *sp = best->sp;
    if (ra) *ra = best->ra;
    if (count) *count = best->count;
    if (unique) *unique = s_bail_unique;
}

extern "C" void psx_bail_ledger_reset(void) {
    std::memset(s_bail_ledger, 0, sizeof s_bail_ledger);
    s_bail_unique = 0;
    s_bail_first_latched = false;
    s_bail_first = BailFirst{};
}

extern "C" void psx_ra_tripwire(CPUState* cpu, uint32_t site, uint32_t prev_ra, uint32_t pc) {
    if (s_ra_tw.latched || site == 1 || cpu->gpr[kRa] != 1) return;
    s_ra_tw.latched = 1;
    s_ra_tw.site = site;
    s_ra_tw.prev_ra = prev_ra;
    s_ra_tw.pc = pc;
    s_ra_tw.frame = frame32();
    s_ra_tw.in_exc = static_cast<uint32_t>(psx_get_in_exception());
    s_ra_tw.sp = cpu->gpr[kSp];
}

extern "C" uint32_t traps_parity_rw(CPUState* cpu, uint32_t address) {
    return cpu->read_word(address);
}
