#include "core/cpu/dispatcher.h"

#include "core/cpu/cycle_clock.h"
#include "core/cpu/dirty_ram_interp.h"
#include "core/cpu/load_delay.h"
#include "core/cpu/exception_entry.h"
#include "core/cpu/game_unit.h"
#include "core/fntrace.h"
#include "core/cpu/icache.h"
#include "core/kernel_bless.h"
#include "platform/mips_isa.h"
#include "core/cpu/traps.h"
#include "trace/trace_hooks.h"

namespace {

DispatcherState s_disp;
DispatchStats s_stats;

constexpr uint32_t kSp = MIPS_R_SP, kRa = MIPS_R_RA;

bool in_scratchpad(uint32_t sp) {
    return (sp & PSX_SCRATCHPAD_PAGE_MASK) == PSX_SCRATCHPAD_BASE;
}

bool same_phys(uint32_t a, uint32_t b) {
    return ((a ^ b) & PSX_PHYS_MASK) == 0;
}

// The kernel's call vectors at 0xA0, 0xB0 and 0xC0 hold a short stub that puts the handler's
// address in t0 and jumps there; running it here saves a whole trip through the loop on every
// kernel call. Kernels write it in one of two forms: the full address built by lui/addiu (four
// instructions, the last the jump's delay slot), or a low-RAM handler's address loaded by one
// addiu from $0 (three instructions and a padding nop).
bool run_vector_stub(CPUState* cpu, uint32_t target) {
    const uint32_t phys = target & PSX_PHYS_MASK;
    const uint32_t w0 = cpu->read_word(phys);
    const uint32_t w1 = cpu->read_word(phys + 4);
    const uint32_t w2 = cpu->read_word(phys + 8);
    const uint32_t w3 = cpu->read_word(phys + 12);
    const uint32_t jr_t0 = mips_r_type(MIPS_FN_JR, MIPS_R_T0, 0, 0, 0);
    const uint32_t nop = 0;
    auto loads_t0 = [](uint32_t w, uint32_t op, uint32_t rs) {
        return mips_op(w) == op && mips_rs(w) == rs && mips_rt(w) == MIPS_R_T0;
    };
    uint32_t dest;
    if (loads_t0(w0, MIPS_OP_LUI, MIPS_R_ZERO) && loads_t0(w1, MIPS_OP_ADDIU, MIPS_R_T0) &&
        w2 == jr_t0 && w3 == nop) {
        // lui t0,hi / addiu t0,t0,lo / jr t0 / nop
        psx_icache_fetch(cpu, target);
        psx_cyc_step(cpu, 1u << MIPS_R_T0);
        psx_cyc_step(cpu, 1u << MIPS_R_T0);
        psx_cyc_step(cpu, (1u << MIPS_R_T0) | 1u);
        psx_cyc_step(cpu, 1u);
        dest = (w0 << 16) + uint32_t(mips_sext16(w1));
    } else if (loads_t0(w0, MIPS_OP_ADDIU, MIPS_R_ZERO) && w1 == jr_t0 && w2 == nop) {
        // addiu t0,$0,n / jr t0 / nop (the fourth word, padding, never runs)
        psx_icache_fetch(cpu, target);
        psx_cyc_step(cpu, (1u << MIPS_R_T0) | 1u);
        psx_cyc_step(cpu, 1u << MIPS_R_T0);
        psx_cyc_step(cpu, 1u);
        dest = uint32_t(mips_sext16(w0));
    } else {
        return false;
    }
    cpu->gpr[MIPS_R_T0] = dest;
    cpu->pc = dest;
    return true;
}

void note_recent_fn(uint32_t key) {
    if (s_stats.recent_fn_i &&
        s_stats.recent_fn[(s_stats.recent_fn_i - 1) % PSX_RECENT_FN_RING] == key)
        s_stats.recursion_func = key;
    s_stats.recent_fn[s_stats.recent_fn_i % PSX_RECENT_FN_RING] = key;
    ++s_stats.recent_fn_i;
}

// One target, run by whatever can run it: the function-entry trace, the BIOS-HLE hook and the
// call vectors' stub first. Leaves `pc` where control goes next.
void run_target(const PsxDispatchUnit* unit, CPUState* cpu, uint32_t target, uint32_t ret) {
    fntrace_record(cpu, target);
    cpu->pc = 0;
    if (s_disp.bios_hle_hook && s_disp.bios_hle_hook(cpu, target & PSX_PHYS_MASK)) {
        cpu->pc = cpu->gpr[kRa];
        return;
    }
    if (((target & 0x1FFFFFEF) == 0xA0 || (target & PSX_PHYS_MASK) == 0xC0) &&
        run_vector_stub(cpu, target))
        return;
    // The game's own code first: once it runs, its addresses are its own even where a BIOS
    // window maps them to ROM code.
    const PsxDispatchEntry* game = psx_game_unit_entry(target & PSX_PHYS_MASK);
    const uint32_t key = game ? target & PSX_PHYS_MASK : psx_dispatch_key(unit, target);
    note_recent_fn(key);
    const PsxDispatchEntry* hit = game ? game : psx_dispatch_lookup(unit, key);
    if (!game && hit && key >= unit->bless_key_lo && key <= unit->bless_key_hi &&
        !psx_kernel_bless_dispatchable(key))
        hit = nullptr; // the RAM copy no longer matches what the native code was built from
    if (hit) {
        s_disp.current_func_addr = key;
        debug_server_trace_dispatch(key);
        hit->fn(cpu);
        ++s_stats.static_hits;
        return;
    }
    if (!dirty_ram_dispatch(cpu, target, ret)) psx_unknown_dispatch(cpu, target, key);
}

} // namespace

extern "C" void psx_recent_fn_reset(void) {
    for (uint32_t& a : s_stats.recent_fn)
        a = 0;
    s_stats.recent_fn_i = s_stats.recursion_func = 0;
}

extern "C" DispatcherState* psx_dispatcher(void) {
    return &s_disp;
}

extern "C" DispatchStats* psx_dispatch_stats(void) {
    return &s_stats;
}

extern "C" void psx_dispatcher_reset(void) {
    s_disp.depth = 0;
    s_disp.call_bail = 0;
    s_stats.bail_first = s_stats.bail_flattened = s_stats.bail_resolved = 0;
    s_stats.static_hits = 0;
    s_disp.current_func_addr = 0;
    psx_recent_fn_reset();
    psx_game_unit_reset();
}

extern "C" uint32_t psx_dispatch_key(const PsxDispatchUnit* unit, uint32_t target) {
    uint32_t key = target & PSX_PHYS_MASK;
    if (key - unit->kernel_rom_lo < unit->kernel_size) key -= unit->kernel_rom_to_ram;
    if (key - unit->shell_ram_lo < unit->shell_size) key += unit->shell_ram_to_rom;
    return key;
}

extern "C" const PsxDispatchEntry* psx_dispatch_lookup(const PsxDispatchUnit* unit, uint32_t key) {
    // Halve the range without a data-dependent branch (the step compiles to a conditional move):
    // dispatch targets jump all over the table, so a branching search mispredicts at every probe.
    // The row count is the unit's own; an empty table is simply a miss.
    uint32_t n = unit->rows;
    if (n == 0) return nullptr;
    const PsxDispatchEntry* base = unit->table;
    while (n > 1) {
        const uint32_t half = n / 2;
        base = uint32_t(base[half].key) <= key ? base + half : base;
        n -= half;
    }
    return uint32_t(base->key) == key ? base : nullptr;
}

extern "C" void psx_dispatch_impl(const PsxDispatchUnit* unit, CPUState* cpu, uint32_t target,
                                  uint32_t ret) {
    const int entry_depth = s_disp.depth++;
    const uint32_t entry_sp = cpu->gpr[kSp];
    const bool entry_sp_scratch = in_scratchpad(entry_sp);

    // Normal return: `pc` is 0 here. At the top level the return point is a control transfer of
    // its own, so it gets the interrupt check generated code would have made.
    auto finish = [&]() {
        --s_disp.depth;
        if (entry_depth == 0) {
            psx_check_interrupts_at(cpu, ret);
            if (same_phys(cpu->pc, ret)) cpu->pc = 0;
        }
    };

    for (;;) {
        run_target(unit, cpu, target, ret);
        psx_rfe_escape_check(cpu);

        if (s_disp.call_bail) {
            if (ret != 0 && same_phys(cpu->pc, ret) && cpu->gpr[kSp] == entry_sp) {
                // The abandoned call came back to this frame's own return point.
                s_disp.call_bail = 0;
                ++s_stats.bail_resolved;
                cpu->pc = 0;
                finish();
                return;
            }
            if (entry_depth != 0) {
                --s_disp.depth; // leave the flag set: the callers unwind too
                return;
            }
            s_disp.call_bail = 0;
            ++s_stats.bail_flattened;
            target = cpu->pc;
            continue;
        }

        const uint32_t p = cpu->pc;
        if (p == 0 && ret == 0) {
            --s_disp.depth;
            if (entry_depth == 0) psx_check_interrupts(cpu);
            return;
        }
        if (p == 0) {
            if (cpu->gpr[kSp] == entry_sp && same_phys(cpu->gpr[kRa], ret)) {
                finish();
                return;
            }
            // The code returned somewhere other than our return point: abandon this call.
            ++s_stats.bail_first;
            s_disp.call_bail = 1;
            cpu->pc = cpu->gpr[kRa];
            if (entry_depth != 0) {
                --s_disp.depth;
                return;
            }
            s_disp.call_bail = 0;
            ++s_stats.bail_flattened;
            target = cpu->gpr[kRa];
            continue;
        }
        if (p != ret) {
            target = p;
            continue;
        }
        // At the return point: ours when the stack is back where it was, or when the code
        // switched between the scratchpad stack and a RAM stack and ra still names our return.
        const uint32_t sp = cpu->gpr[kSp];
        const bool stack_switched = in_scratchpad(sp) != entry_sp_scratch;
        if (sp == entry_sp || (same_phys(cpu->gpr[kRa], ret) && stack_switched)) {
            cpu->pc = 0;
            finish();
            return;
        }
        target = ret;
    }
}
