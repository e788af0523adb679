/*
 * Interprets a block one instruction at a time when an interrupt may fall due inside it.
 * psx_slice_block_impl makes the choice from the switches, the interrupt state and the distance to
 * the next device event, then marks the interpreter as active and calls run_slice. That loop tests
 * for a deliverable interrupt before the first instruction and after each one, and take_interrupt
 * runs the handler at that point. The slice ends at the first control transfer, and the marks are
 * put back before the caller goes on at cpu->pc.
 */
#include "core/cpu/precise_slice.h"

#include "core/code_coherence.h"
#include "core/cpu/cycle_clock.h"
#include "core/cpu/dirty_ram_interp.h"
#include "core/cpu/dispatcher.h"
#include "core/cpu/exception_entry.h"
#include "core/fntrace.h"
#include "core/cpu/interp_exec.h"
#include "core/interrupts.h"
#include "core/relaxed_atomic.h"
#include "config/env_switch.h"

#include <cstdlib>

namespace {

// The slices' state: the switch, whether one runs now, and what they did.
struct PreciseSliceState {
    int enabled;
    // Nonzero while a slice runs, which also keeps a second slice from starting inside it.
    int mode;
    PreciseSliceStats stats;
};
PreciseSliceState s_slice{};

} // namespace

namespace {

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kSrIec = 1u << 0;
constexpr uint32_t kSrIm2 = 1u << 10;
constexpr uint32_t kSoftIrqs = 0x300u;
constexpr uint32_t kSlicePumpSite = 7;

bool s_tuning_read = false;
bool s_always = false;
uint32_t s_margin = 0;

// Runs once, until psx_precise_slice_reset_tuning clears the flag. The margin is clamped to 32
// bits, so -5 becomes 0.
void read_tuning() {
    if (s_tuning_read) return;
    s_tuning_read = true;
    const char* always = psx_env_str("PSX_PRECISE_ALWAYS");
    s_always = psx_switch_truth(always, 0) != 0;
    const char* margin = psx_env_str("PSX_PRECISE_MARGIN");
    const long long m = margin && *margin ? std::strtoll(margin, nullptr, 10) : 0;
    s_margin = m <= 0 ? 0 : m >= 0xFFFFFFFFll ? 0xFFFFFFFFu : uint32_t(m);
}

// Applies the CPU's own rule: interrupts enabled, then either a device interrupt with IM2 set or a
// software interrupt bit set in both SR and CAUSE. The device line is worked out from i_stat and
// i_mask, so it doesn't depend on CAUSE being up to date. For the software case, SR 0x101 with
// CAUSE 0x100 leaves 0x100 and is deliverable.
bool deliverable(const CPUState* cpu) {
    if (psx_get_in_exception()) return false;
    const uint32_t sr = cpu->cop0[PSX_COP0_SR];
    if (!(sr & kSrIec)) return false;
    return ((i_stat & i_mask) != 0 && (sr & kSrIm2)) ||
           (sr & cpu->cop0[PSX_COP0_CAUSE] & kSoftIrqs) != 0;
}

// Takes the deliverable interrupt at pc: the handler runs through the usual check, with the
// interpreter's resume address and pump site set as for any interpreted check.
void take_interrupt(CPUState* cpu, uint32_t pc) {
    s_slice.stats.last_committed = pc;
    s_slice.stats.last_istat = i_stat;
    s_slice.stats.last_imask = i_mask;
    s_slice.stats.last_sr = cpu->cop0[PSX_COP0_SR];
    cpu->pc = pc;
    // The pump site gets its earlier value back after the check, whereas the resume address is
    // cleared to 0.
    const uint32_t saved_site = dirty_ram_pump_site();
    dirty_ram_set_safe_resume_pc(pc);
    dirty_ram_set_pump_site(kSlicePumpSite);
    dirty_ram_irq_pump_mark();
    psx_check_interrupts(cpu);
    dirty_ram_set_pump_site(saved_site);
    dirty_ram_set_safe_resume_pc(0);
    ++s_slice.stats.irq_taken;
    // A pc of 0 gives no address to go on at, so the interrupted one is put back and the case is
    // counted.
    if (cpu->pc == 0 && pc != 0) {
        cpu->pc = pc;
        ++dirty_ram_stats()->async_rfe_fire_count;
    }
}

// The block, instruction by instruction; returns the pc to continue at.
uint32_t run_slice(CPUState* cpu, uint32_t pc) {
    uint32_t i = 0;
    for (;;) {
        // Catches an interrupt already deliverable on entry, before any of the block runs;
        // exit_iter is then 0. Later turns have just passed the same test at the bottom of the
        // loop.
        if (deliverable(cpu)) {
            take_interrupt(cpu, pc);
            s_slice.stats.exit_reason = PSX_SLICE_EXIT_TRANSFER;
            s_slice.stats.exit_want = 1;
            s_slice.stats.exit_iter = i;
            return cpu->pc;
        }
        // Cleared before each instruction, so a flag found set afterwards belongs to the one just
        // run.
        interp_exec_state()->unsupported_seen = 0;
        cpu->pc = pc; // an instruction that stops the slice leaves the dispatcher its address
        uint32_t next = pc + 4;
        const int transfer = exec_one_fetched(cpu, pc, fetch_word(pc & kPhysMask), &next);
        ++g_dirty_ram_insns_run;
        // A transfer leaves its target in cpu->pc; otherwise next holds the following address,
        // which the executor can change through the pointer.
        const uint32_t after = transfer ? cpu->pc : next;
        s_slice.stats.exit_iter = ++i;
        if (interp_exec_state()->unsupported_seen) {
            interp_exec_state()->unsupported_seen = 0;
            s_slice.stats.exit_reason = PSX_SLICE_EXIT_UNSUPPORTED;
            s_slice.stats.exit_want = 0;
            return after;
        }
        // The interrupt is taken at the address after the finished instruction, a jump target
        // included, so returning from the handler doesn't run that instruction twice.
        if (deliverable(cpu)) {
            take_interrupt(cpu, after);
            s_slice.stats.exit_reason =
                psx_dispatcher()->call_bail ? PSX_SLICE_EXIT_CALL_BAIL : PSX_SLICE_EXIT_TRANSFER;
            s_slice.stats.exit_want = 1;
            return cpu->pc != 0 ? cpu->pc : after;
        }
        pc = after;
        // Straight-line code stays in the loop; a transfer or a call bail hands the next address
        // back to the dispatcher.
        if (transfer || psx_dispatcher()->call_bail) {
            s_slice.stats.exit_reason =
                psx_dispatcher()->call_bail ? PSX_SLICE_EXIT_CALL_BAIL : PSX_SLICE_EXIT_TRANSFER;
            s_slice.stats.exit_want = psx_dispatcher()->call_bail ? 0 : 1;
            return pc;
        }
        // Bounds a run that meets no transfer. exit_want keeps the 0 that psx_slice_block_impl
        // stored.
        if (i == PSX_SLICE_MAX_INSNS) {
            s_slice.stats.exit_reason = PSX_SLICE_EXIT_CAP;
            return pc;
        }
    }
}

} // namespace

extern "C" void psx_precise_slice_init_from_env(void) {
    const char* v = psx_env_str("PSX_PRECISE_SLICE");
    s_slice.enabled = psx_switch_truth(v, 0);
}

// The old values stay in force until the next slice decision reads the environment again.
extern "C" void psx_precise_slice_reset_tuning(void) {
    s_tuning_read = false;
}

extern "C" void psx_precise_slice_reset(void) {
    s_slice.mode = 0;
    s_slice.stats = PreciseSliceStats{};
}

extern "C" int psx_precise_slice_enabled(void) {
    return s_slice.enabled;
}

extern "C" void psx_precise_slice_set_enabled(int on) {
    s_slice.enabled = on ? 1 : 0;
}

extern "C" int psx_precise_mode(void) {
    return s_slice.mode;
}

extern "C" void psx_precise_mode_set(int on) {
    s_slice.mode = on;
}

extern "C" const PreciseSliceStats* psx_precise_slice_stats(void) {
    return &s_slice.stats;
}

extern "C" int psx_slice_block_impl(CPUState* cpu, uint32_t pc, uint32_t block_cycles, int force) {
    if (!s_slice.enabled || s_slice.mode || psx_get_in_exception()) return 0;
    read_tuning();
    const bool entry_deliverable = deliverable(cpu);
    if (!(s_always || entry_deliverable || force)) {
        // The devices are caught up first, so the distance is measured from the present.
        psx_devices_mmio_sync();
        const uint32_t d = cycles_to_next_event();
        // The sum is made in 64 bits so that a large margin can't wrap. With 40 block cycles and a
        // margin of 10 the reach is 50: an event 50 cycles away starts a slice, one 51 away leaves
        // the block native.
        const uint64_t reach = uint64_t(block_cycles) + s_margin;
        if (uint64_t(d) > (reach > 0xFFFFFFFFu ? 0xFFFFFFFFu : reach)) return 0;
    }

    if (entry_deliverable) ++s_slice.stats.entry_deliverable;
    ++s_slice.stats.fired;
    cpu->pc = pc;
    // All three marks are saved before any is changed, and they are restored only after the load
    // delay has been flushed.
    const int saved_mode = s_slice.mode;
    const uint32_t saved_active = dirty_ram_interp_is_active();
    const uint32_t saved_phase = psx_exec_phase();
    s_slice.mode = 1;
    dirty_ram_interp_set_active(1);
    psx_exec_phase_set(uint32_t(PSX_PHASE_INTERPRETER));
    s_slice.stats.last_block = pc;
    s_slice.stats.last_first_pc = pc;
    s_slice.stats.last_first_insn = fetch_word(pc & kPhysMask);
    s_slice.stats.exit_dispatchable = 0;
    // Describes the entry address while the slice runs; it is worked out again for the end address
    // afterwards.
    s_slice.stats.exit_dirty = uint32_t(dirty_ram_is_dirty(pc & kPhysMask) != 0);
    s_slice.stats.exit_in_text = uint32_t(psx_game_address_in_text(pc) != 0);
    s_slice.stats.exit_reason = PSX_SLICE_EXIT_NONE;
    s_slice.stats.exit_iter = 0;
    s_slice.stats.exit_want = 0;

    const uint32_t end = run_slice(cpu, pc);
    // What follows is native code, which knows no load delay.
    dirty_ram_ld_delay_flush(cpu->gpr);

    cpu->pc = end;
    s_slice.stats.exit_pc = end;
    s_slice.stats.exit_dispatchable = 1;
    s_slice.stats.exit_dirty = uint32_t(dirty_ram_is_dirty(end & kPhysMask) != 0);
    s_slice.mode = saved_mode;
    dirty_ram_interp_set_active(saved_active);
    psx_exec_phase_set(saved_phase);
    return 1;
}
