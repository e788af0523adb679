#include "core/idle_skip.h"
#include "core/check_point_mask.h"

#include "core/bus_devices.h"
#include "core/cpu/cycle_clock.h"
#include "core/cpu/dispatcher.h"
#include "core/cpu/exception_entry.h"
#include "core/dma.h"
#include "core/interrupts.h"
#include "core/io_dispatch.h"
#include "core/layer_hooks.h"
#include "core/lockstep.h"
#include "core/memory.h"
#include "core/cpu/precise_slice.h"
#include "core/timers.h"
#include "config/env_switch.h"

#include <cstring>
#include <initializer_list>

extern "C" {
int32_t g_idle_skip_enabled = -1;
uint32_t g_idle_check_mask = PSX_IRQ_MAINTENANCE_MASK;
}

namespace {

IdleSkipState s_idle;
IdleSkipStats s_idle_stats;

constexpr int32_t kPureSpin = -1; // no register changes between visits
constexpr int32_t kNoPattern = -2;
constexpr uint64_t kMaxQuantum = 0x8000;
constexpr uint64_t kMaxJump = 1200000;
constexpr uint32_t kStreakCap = 999999;
constexpr uint32_t kStreakBeforeSkip = 3;
// Quiet checks between two samples while no loop is watched (doubling after each watch that
// found none, up to the polls' turn), and the visits a watch may go on without the pattern
// growing before the quiet checks come back.
constexpr uint32_t kFirstSampleMask = 0x3FF;
constexpr uint32_t kLastSampleMask = 0x3FFF;
constexpr uint32_t kWatchVisits = 64;
// Other check points a loop may pass between two visits of its watched one (a wait loop whose
// exit test and back edge are both branches has two).
constexpr uint32_t kMaxInnerChecks = 8;

// The watched check point and the register state at its last matching visit.
uint32_t s_idle_pc = 0;
bool s_idle_have_snap = false;
uint32_t s_idle_gpr[32];
uint32_t s_idle_hi = 0, s_idle_lo = 0;
uint64_t s_idle_last_cycle = 0;
uint64_t s_idle_last_stores = 0, s_idle_last_mmio = 0;
// The pattern: cycles per iteration, the countdown register and its change per iteration.
uint32_t s_idle_quantum = 0;
int32_t s_idle_progress_reg = kNoPattern;
int32_t s_idle_progress_delta = 0;
uint32_t s_idle_streak = 0;
// Check points passed since the last visit of the watched one, how many an iteration has, and
// the visits the watch has left.
uint32_t s_idle_inner = 0;
uint32_t s_idle_inner_per_pass = 0;
// The first other check point passed since the watched one: met again before the watched one,
// the loop runs without the watched check point, and the watch moves to it.
uint32_t s_idle_first_inner = 0;
uint32_t s_watch_left = kWatchVisits;
uint32_t s_sample_mask = kFirstSampleMask;
bool s_watching = true; // the first checks are watched until a sample says otherwise
bool s_all_checks = false;

// The check points test one mask: the polls' turn, and with the skip on the detector's turns too.
void refresh_check_mask() {
    if (s_all_checks)
        g_idle_check_mask = 0;
    else
        g_idle_check_mask = g_idle_skip_enabled > 0 ? (s_watching ? 0 : s_sample_mask)
                                                    : uint32_t(PSX_IRQ_MAINTENANCE_MASK);
}

void watch(bool on) {
    s_watching = on;
    refresh_check_mask();
    s_watch_left = kWatchVisits;
}

// A watch that found no loop: the next sample comes later.
void give_up_watch() {
    if (s_sample_mask < kLastSampleMask) s_sample_mask = s_sample_mask << 1 | 1;
    watch(false);
}

void reset_pattern() {
    s_idle_streak = 0;
    s_idle_quantum = 0;
    s_idle_progress_reg = kNoPattern;
    s_idle_progress_delta = 0;
}

void forget() {
    s_idle_pc = 0;
    s_idle_have_snap = false;
    s_idle_inner = s_idle_inner_per_pass = 0;
    reset_pattern();
}

void snapshot(const CPUState* cpu) {
    std::memcpy(s_idle_gpr, cpu->gpr, sizeof s_idle_gpr);
    s_idle_hi = cpu->hi;
    s_idle_lo = cpu->lo;
    s_idle_have_snap = true;
}

void remember_visit() {
    s_idle_last_cycle = psx_get_cycle_count();
    s_idle_last_stores = g_guest_store_count;
    s_idle_last_mmio = psx_io_dispatch()->mmio_access_count;
}

// How the registers changed since the snapshot: kPureSpin, a register that dropped by one, or
// kNoPattern.
int32_t classify(const CPUState* cpu, int32_t* delta) {
    *delta = 0;
    if (cpu->hi != s_idle_hi || cpu->lo != s_idle_lo) return kNoPattern;
    int32_t changed = kPureSpin;
    for (int32_t r = 1; r < 32; ++r) {
        if (cpu->gpr[r] == s_idle_gpr[r]) continue;
        if (changed != kPureSpin) return kNoPattern;
        changed = r;
    }
    if (changed == kPureSpin) return kPureSpin;
    if (cpu->gpr[changed] != s_idle_gpr[changed] - 1u) return kNoPattern;
    *delta = -1;
    return changed;
}

// Cycles until the nearest device event that could raise an interrupt (at least 1). The devices
// are caught up first: a distance measured from their last catch-up would overshoot the event by
// the cycles charged since.
uint32_t cycles_to_wakeup() {
    psx_devices_mmio_sync();
    const uint32_t mask = i_mask;
    uint32_t e = interrupts_cycles_to_vblank();
    for (uint32_t d : {timers_cycles_to_irq(mask), g_bus_devices.cdrom.cycles_to_irq(mask),
                       dma_cycles_to_deliverable_irq(mask), g_bus_devices.sio.cycles_to_irq(mask)})
        if (d < e) e = d;
    return e == 0 ? 1 : e;
}

// Jumps whole iterations up to the wake-up; true when the clock moved.
bool try_skip(CPUState* cpu, uint32_t pc) {
    const uint64_t quantum = s_idle_quantum;
    const uint64_t e = cycles_to_wakeup();
    if (e <= quantum) return false;
    // With one check point per iteration the interrupt is taken at it, after the iteration that
    // reaches the event. With more the iteration that reaches it may be interrupted at another:
    // the jump stops short of the event and that iteration runs.
    uint64_t k = s_idle_inner_per_pass == 0 ? (e + quantum - 1) / quantum : (e - 1) / quantum;
    const int32_t reg = s_idle_progress_reg;
    if (reg > 0) {
        // The countdown must still see its own last iterations run.
        const uint64_t v = cpu->gpr[reg];
        k = v == 0 ? 0 : (k < v - 1 ? k : v - 1);
    }
    if (k == 0 || k * quantum > kMaxJump) return false;
    if (reg > 0) cpu->gpr[reg] -= uint32_t(k);
    ++s_idle_stats.skip_count;
    s_idle_stats.skip_cycles += k * quantum;
    s_idle_stats.last_pc = pc;
    s_idle_stats.last_quantum = uint32_t(quantum);
    psx_advance_cycles(uint32_t(k * quantum));
    s_sample_mask = kFirstSampleMask;
    s_idle_streak = 0;
    snapshot(cpu);
    remember_visit();
    return true;
}

} // namespace

extern "C" IdleSkipState* psx_idle_skip(void) {
    return &s_idle;
}

extern "C" IdleSkipStats* psx_idle_skip_stats(void) {
    return &s_idle_stats;
}

extern "C" void psx_idle_detector_reset(uint64_t cycle) {
    forget();
    s_sample_mask = kFirstSampleMask;
    watch(true);
    s_idle_last_cycle = cycle;
}

extern "C" void psx_idle_skip_set(int32_t enabled) {
    g_idle_skip_enabled = enabled;
    refresh_check_mask();
}

extern "C" void psx_idle_check_mask_all(int on) {
    s_all_checks = on != 0;
    refresh_check_mask();
}

extern "C" int psx_idle_skip_is_enabled(void) {
    // Off is off whatever else holds: the check points ask this at every branch.
    if (g_idle_skip_enabled == 0) return 0;
    if (g_layer_hooks.state.rollback_on()) return 0;
    if (g_idle_skip_enabled < 0) {
        psx_idle_skip_set(psx_env_flag("PSX_IDLE_SKIP"));
    }
    return g_idle_skip_enabled;
}

extern "C" void psx_idle_note_check(CPUState* cpu, uint32_t pc) {
    if (g_ls_replay_active || !psx_idle_skip_is_enabled() || s_idle.note_suppress) return;
    if (pc == 0 || psx_get_in_exception() || psx_dispatcher()->call_bail || psx_precise_mode() ||
        g_ls_mode) {
        forget();
        return;
    }
    ++s_idle_stats.note_visits;
    // A sampled check starts a watch; a watch that finds no loop gives the quiet checks back.
    if (!s_watching) {
        watch(true);
        forget();
    } else if (s_watch_left == 0 || --s_watch_left == 0) {
        give_up_watch();
        forget();
        return;
    }
    // Other check points of the watched one's loop pass between its visits.
    if (s_idle_pc != 0 && pc != s_idle_pc && s_idle_inner < kMaxInnerChecks &&
        !(s_idle_inner > 0 && pc == s_idle_first_inner) &&
        g_guest_store_count == s_idle_last_stores &&
        psx_io_dispatch()->mmio_access_count == s_idle_last_mmio) {
        if (s_idle_inner++ == 0) s_idle_first_inner = pc;
        return;
    }
    const uint32_t inner = s_idle_inner;
    s_idle_inner = 0;
    if (inner > 0 && pc == s_idle_first_inner && pc != s_idle_pc &&
        g_guest_store_count == s_idle_last_stores &&
        psx_io_dispatch()->mmio_access_count == s_idle_last_mmio) {
        // Nothing stored since this check point's last visit: this visit is its loop's second.
        s_idle_pc = pc;
        snapshot(cpu);
        reset_pattern();
        remember_visit();
        return;
    }
    const bool match = pc == s_idle_pc && g_guest_store_count == s_idle_last_stores &&
                       psx_io_dispatch()->mmio_access_count == s_idle_last_mmio;
    if (match && s_idle_have_snap && s_idle_streak > 0 && inner != s_idle_inner_per_pass)
        reset_pattern();
    s_idle_inner_per_pass = inner;
    if (!match || !s_idle_have_snap) {
        if (!match) s_idle_pc = pc;
        s_idle_have_snap = false;
        if (match) snapshot(cpu);
        reset_pattern();
        remember_visit();
        return;
    }
    int32_t delta = 0;
    const int32_t reg = classify(cpu, &delta);
    const uint64_t quantum = psx_get_cycle_count() - s_idle_last_cycle;
    if (reg == kNoPattern || quantum < 1 || quantum > kMaxQuantum) {
        reset_pattern();
    } else if (quantum == s_idle_quantum && reg == s_idle_progress_reg &&
               delta == s_idle_progress_delta) {
        const uint32_t before = s_idle_streak;
        if (s_idle_streak <= kStreakCap) ++s_idle_streak;
        s_watch_left = kWatchVisits;
        if (before >= kStreakBeforeSkip && try_skip(cpu, pc)) return;
    } else {
        s_idle_quantum = uint32_t(quantum);
        s_idle_progress_reg = reg;
        s_idle_progress_delta = delta;
        s_idle_streak = 1;
    }
    snapshot(cpu);
    remember_visit();
}
