#pragma once
// Puts the clock, the interrupt controller and the root counters back to their boot state.
#include "core/cycle_clock.h"
#include "core/dispatcher.h"
#include "core/interrupts.h"
#include "core/lockstep.h"
#include "core/timers.h"

inline void reset_clock_and_devices() {
    g_ls_replay_active = 0;
    g_ls_mode = 0;
    psx_cycle_replay_end();
    g_event_step_conservative = 0;
    g_plp_cycle_diag = 0;
    psx_cycles_reset_for_boot();
    interrupts_init();
    timers_init();
    psx_recent_fn_reset();
    // Diagnostics that no start-up clears but tests count from zero.
    for (uint64_t& fired : g_timer_irq_fired)
        fired = 0;
}
