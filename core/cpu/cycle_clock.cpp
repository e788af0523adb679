#include "core/cpu/cycle_clock.h"
#include "core/cpu/clock_access.h"
#include "core/cpu/clock_load.h"

#include "core/cpu/dirty_ram_interp.h"
#include "config/env_switch.h"
#include "core/idle_skip.h"
#include "core/event_queue.h"
#include "core/interrupts.h"
#include "core/cpu/load_delay.h"
#include "core/lockstep.h"
#include "core/relaxed_atomic.h"
#include "platform/byte_order.h"
#include "trace/starvation.h"

#include <stdarg.h>

extern "C" {
uint64_t psx_cycle_count;
uint32_t g_psx_cyc_batch;
uint32_t g_psx_cyc_batch_limit;
int32_t g_psx_cyc_bb_defer;
uint32_t* g_psx_cyc_local_acc;
uint64_t psx_next_service_cycle;
int32_t psx_in_device_service;
int32_t g_event_step_conservative;
}

namespace {

uint64_t s_cycle_fast_limit;
CatchupProbe s_catchup_probe;

uint64_t s_devices_synced_cycle;
uint8_t s_cycle_replay_active;
uint64_t s_cycle_replay_live;
uint64_t s_next_watchdog;
uint64_t s_next_pc_sample;

constexpr uint64_t kWatchdogInterval = 0x10000;
constexpr uint64_t kPcSampleInterval = 0x100000;
constexpr uint32_t kHorizon = PSX_SERVICE_HORIZON;

// The clock and the batch are the two words the watchdog thread reads.
inline uint64_t clock_now() {
    return PSX_RELAXED_LOAD(&psx_cycle_count);
}
inline void clock_set(uint64_t v) {
    PSX_RELAXED_STORE(&psx_cycle_count, v);
}
inline void clock_add(uint64_t n) {
    clock_set(clock_now() + n);
}
inline void batch_set(uint32_t v) {
    PSX_RELAXED_STORE(&g_psx_cyc_batch, v);
}
// The watchdog also follows the native counter's pointer.
inline void local_acc_set(uint32_t* acc) {
    PSX_RELAXED_STORE(&g_psx_cyc_local_acc, acc);
}

inline bool exact_stepping() {
    return g_ls_replay_active || g_event_step_conservative;
}

inline bool sum_overflows(uint32_t a, uint32_t b) {
    return a + b < a;
}

// Takes the batch out for folding; the limit is recomputed by the next charge.
inline uint32_t take_batch() {
    const uint32_t b = g_psx_cyc_batch;
    batch_set(0);
    g_psx_cyc_batch_limit = 0;
    return b;
}

// The step every folding path ends in.
__attribute__((always_inline)) inline void advance_step(uint32_t n) {
    if (exact_stepping())
        psx_advance_cycles_slow(n);
    else
        psx_cyc_fold_plain(n);
}

// Folds v (non-zero) together with whatever the batch holds, older cycles first on overflow.
void fold_with_batch(uint32_t v) {
    if (g_psx_cyc_batch) {
        const uint32_t b = take_batch();
        if (sum_overflows(b, v))
            advance_step(b);
        else
            v += b;
    }
    if (v) advance_step(v);
}

// The distance from now to the head of the event queue, 0 raised to 1.
uint32_t distance_to_head(uint64_t now) {
    const uint64_t head = psx_event_head_cycle();
    const uint64_t e = head > now ? head - now : 0;
    if (e > 0xFFFFFFFFu) return 0xFFFFFFFFu;
    return e ? uint32_t(e) : 1;
}

// The same once the entries a step can have moved (those that came due, those a device marked)
// stand where their devices now put them.
uint32_t nearest_event() {
    const uint64_t now = clock_now();
    psx_events_reschedule_due(now, 0);
#ifdef CORVANE_EVENT_CHECKS
    psx_events_verify(now, "a catch-up step");
#endif
    return distance_to_head(now);
}

// One device step: the clock moves first so that anything a device reads or schedules sees
// the time of this step.
void step_devices(uint32_t n) {
    clock_add(n);
    psx_events_step(n);
}

void deadline_at(uint64_t now, uint32_t e) {
    psx_next_service_cycle = now + (e < kHorizon ? e : kHorizon);
}

void set_deadline() {
    deadline_at(clock_now(), nearest_event());
}

// The deadline from the queue as it stands: every entry is already where its device puts it.
void deadline_from_queue() {
    const uint64_t now = clock_now();
    deadline_at(now, distance_to_head(now));
}

void advance_conservative(uint32_t n) {
    interrupts_service_scheduled_events();
    while (n) {
        uint32_t step = 1;
        if (!g_event_step_conservative) {
            const uint32_t v = interrupts_cycles_to_vblank();
            step = (v != 0 && v < n) ? v : n;
        }
        step_devices(step);
        interrupts_service_scheduled_events();
        n -= step;
    }
    s_devices_synced_cycle = clock_now();
    psx_next_service_cycle = 0;
}

} // namespace

extern "C" void psx_cyc_charge(uint32_t n) {
    if (exact_stepping()) {
        psx_advance_cycles(n);
        return;
    }
    if (psx_in_device_service) {
        // Cycles no device is stepped through: every absolute event slides by them.
        clock_add(n);
        psx_event_touch_all();
        return;
    }
    if (uint32_t* acc = g_psx_cyc_local_acc) {
        const uint32_t v = *acc;
        if (!sum_overflows(v, n) && v + n <= PSX_LOCAL_ACC_MAX) {
            *acc = v + n;
            return;
        }
        *acc = 0;
        local_acc_set(nullptr);
        if (v) fold_with_batch(v);
        *acc = n;
        local_acc_set(acc);
        return;
    }
    const uint32_t batch = g_psx_cyc_batch;
    if (sum_overflows(batch, n)) {
        take_batch();
        advance_step(batch);
        advance_step(n);
        return;
    }
    const uint32_t s = batch + n;
    if (g_psx_cyc_bb_defer > 0) {
        batch_set(s);
        return;
    }
    if (batch == 0) {
        // Never batch past the deadline, and never more than a few dozen cycles.
        const uint32_t limit = psx_cyc_batch_limit_at(clock_now(), psx_next_service_cycle);
        g_psx_cyc_batch_limit = limit;
        if (s < limit) {
            batch_set(s);
        } else {
            g_psx_cyc_batch_limit = 0;
            advance_step(s);
        }
        return;
    }
    if (s < g_psx_cyc_batch_limit) {
        batch_set(s);
        return;
    }
    take_batch();
    advance_step(s);
}

extern "C" void psx_cyc_steps_each(CPUState* cpu, uint32_t k, ...) {
    va_list masks;
    va_start(masks, k);
    for (uint32_t i = 0; i < k; ++i)
        psx_cyc_step(cpu, va_arg(masks, uint32_t));
    va_end(masks);
}

extern "C" void psx_cyc_batch_flush(void) {
    if (uint32_t* acc = g_psx_cyc_local_acc) {
        if (const uint32_t v = *acc) {
            *acc = 0;
            local_acc_set(nullptr);
            fold_with_batch(v);
            local_acc_set(acc);
        }
    }
    if (g_psx_cyc_batch) advance_step(take_batch());
}

extern "C" void psx_advance_cycles(uint32_t n) {
    if (g_psx_cyc_batch) {
        const uint32_t b = take_batch();
        if (sum_overflows(b, n))
            advance_step(b);
        else
            n += b;
    }
    if (n == 0) return;
    advance_step(n);
}

extern "C" void psx_advance_cycles_slow(uint32_t n) {
    if (g_ls_replay_active) {
        // Outside a cycle replay the recorded code's cycles were already paid live.
        if (s_cycle_replay_active) clock_add(n);
        return;
    }
    if (n == 0) return;
    if (g_event_step_conservative) {
        advance_conservative(n);
        return;
    }
    psx_cyc_fold_plain(n);
}

extern "C" uint64_t psx_cycle_fast_limit(void) {
    return s_cycle_fast_limit;
}

extern "C" void psx_set_cycle_fast_limit(uint64_t limit) {
    s_cycle_fast_limit = limit;
}

extern "C" CatchupProbe* psx_catchup_probe(void) {
    return &s_catchup_probe;
}

extern "C" void psx_devices_service_to_now(void) {
    if (psx_in_device_service) return;
    if (s_catchup_probe.armed) s_catchup_probe.svc_calls++;
    s_cycle_fast_limit = 0;
    psx_in_device_service = 1;

    const uint64_t target = clock_now();
    if (s_devices_synced_cycle < target) {
        clock_set(s_devices_synced_cycle);
        for (;;) {
            interrupts_service_scheduled_events();
            const uint64_t now = clock_now();
            if (now >= target) break;
            const uint64_t gap = target - now;
            const uint32_t remaining = gap > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(gap);
            const uint32_t e = nearest_event();
            if (e >= 2 && e <= remaining) {
                // The event's own cycle is a step of its own, so whatever falls due there is
                // run with the clock standing exactly on it.
                step_devices(e - 1);
                step_devices(1);
            } else {
                step_devices(e < remaining ? e : remaining);
            }
        }
        s_devices_synced_cycle = target;
    }

    set_deadline();
    psx_in_device_service = 0;

    if (target >= s_next_watchdog) {
        s_next_watchdog = target + kWatchdogInterval;
        starvation_watchdog_check();
    }
    if (target >= s_next_pc_sample) {
        s_next_pc_sample = target + kPcSampleInterval;
        starvation_ring_pc_sample();
    }
}

extern "C" void psx_devices_mmio_sync(void) {
    psx_cyc_batch_flush();
    if (s_devices_synced_cycle != clock_now())
        psx_devices_service_to_now();
    else
        set_deadline();
}

extern "C" void psx_devices_mmio_done(void) {
    // The access may have moved any device's next event (a timer's interrupt armed, a transfer
    // started, a whole machine loaded): the deadline the catch-up set before it no longer holds.
    if (psx_in_device_service) return;
    psx_events_reschedule_all(clock_now());
    deadline_from_queue();
}

extern "C" void psx_devices_mmio_done_scheduled(void) {
    if (psx_in_device_service) return;
    psx_events_reschedule_marked(clock_now(), 0);
    deadline_from_queue();
}

extern "C" uint64_t psx_get_cycle_count(void) {
    uint64_t total = PSX_RELAXED_LOAD(&psx_cycle_count) + PSX_RELAXED_LOAD(&g_psx_cyc_batch);
    if (uint32_t* acc = PSX_RELAXED_LOAD(&g_psx_cyc_local_acc)) total += PSX_RELAXED_LOAD(acc);
    return total;
}

extern "C" int psx_cycle_replay_begin(uint64_t cycle) {
    if (!g_ls_replay_active || s_cycle_replay_active) return 0;
    s_cycle_replay_live = clock_now();
    clock_set(cycle);
    s_cycle_replay_active = 1;
    return 1;
}

extern "C" uint64_t psx_cycle_replay_end(void) {
    const uint64_t final_count = clock_now();
    if (s_cycle_replay_active) {
        clock_set(s_cycle_replay_live);
        s_cycle_replay_active = 0;
    }
    return final_count;
}

extern "C" void psx_event_step_conservative_env_init(void) {
    if (psx_env_flag("PSX_EVENT_STEP_CONSERVATIVE")) g_event_step_conservative = 1;
}

namespace {
void detach_local_acc() {
    if (g_psx_cyc_local_acc) *g_psx_cyc_local_acc = 0;
    local_acc_set(nullptr);
}
} // namespace

extern "C" void psx_cycles_drop_unfolded(void) {
    detach_local_acc();
    take_batch();
    g_psx_cyc_bb_defer = 0;
}

extern "C" void psx_cycles_resync_after_restore(CPUState* cpu) {
    detach_local_acc();
    take_batch();
    g_psx_cyc_bb_defer = 0;
    const uint64_t now = clock_now();
    s_devices_synced_cycle = now;
    // The queue is the loader's (the image's, or none); the cleared deadline forces a catch-up
    // that brings it to the loaded devices.
    psx_next_service_cycle = 0;
    psx_in_device_service = 0;
    psx_idle_detector_reset(now);
    if (cpu) {
        cpu->muldiv_ready_cycle = now;
        cpu->gte_ready_cycle = now;
        for (uint8_t& credit : cpu->ld_credit)
            credit = 0;
        cpu->ld_absorb_reg = 0;
        cpu->ld_pending_credit = 0;
        cpu->ld_last_reg = PSX_LD_NO_REG;
        cpu->ld_pending_reg = PSX_LD_NO_REG;
    }
    dirty_ram_ld_delay_discard();
    dirty_ram_irq_ambient_resync_after_restore();
}

// The devices stand at the clock only between catch-ups that reached it; a step's state is final
// only once every device has made it.
extern "C" void psx_event_reschedule_mask(uint32_t mask) {
    const uint64_t now = clock_now();
    psx_event_touch_mask(mask);
    if (psx_in_device_service || s_devices_synced_cycle != now) return;
    for (uint32_t id = 0; mask; ++id, mask >>= 1)
        if (mask & 1) psx_event_schedule(id, psx_event_query(id, now));
}

extern "C" void psx_event_reschedule(uint32_t id) {
    psx_event_reschedule_mask(PSX_EVENT_BIT(id));
}

extern "C" void psx_devices_synced_to_now(void) {
    s_devices_synced_cycle = clock_now();
    psx_next_service_cycle = 0;
    psx_event_touch_all();
}

extern "C" void psx_clock_snapshot_write(void* buffer) {
    if (!buffer) return;
    psx_cyc_batch_flush();
    byte_order::store_le(static_cast<uint8_t*>(buffer), psx_cycle_count, PSX_CLOCK_SNAPSHOT_BYTES);
}

// Left at the old clock, a catch-up would take the loaded devices as already past (or short of)
// the cycles between the two.
extern "C" int psx_clock_snapshot_read(const void* buffer, size_t length) {
    if (!buffer || length != PSX_CLOCK_SNAPSHOT_BYTES) return 0;
    psx_cyc_batch_flush();
    psx_cycle_count = byte_order::load_le(static_cast<const uint8_t*>(buffer), 8);
    psx_devices_synced_to_now();
    return 1;
}

extern "C" void psx_cycles_reset_for_boot(void) {
    detach_local_acc();
    clock_set(0);
    take_batch();
    g_psx_cyc_bb_defer = 0;
    s_devices_synced_cycle = 0;
    psx_next_service_cycle = 0;
    psx_in_device_service = 0;
    psx_event_queue_reset();
    // The conservative step is read from its switch after the boot; the cycle diagnostic is
    // armed per probe window.
    g_event_step_conservative = 0;
    s_catchup_probe.armed = 0;
    s_cycle_fast_limit = 0;
    s_next_watchdog = 0;
    s_next_pc_sample = 0;
}

extern "C" void psx_cycles_watchdog_fire(void) {
    starvation_watchdog_check();
}
extern "C" void psx_cycles_pc_sample_fire(void) {
    starvation_ring_pc_sample();
}
