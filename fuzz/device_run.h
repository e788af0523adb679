#pragma once
// What a device does after a restore: the machine's catch-up walks it (and every device beside it)
// forward through guest time, event by event as the running game's instructions would, so a
// restored value the device later divides by, indexes with or counts down from is used.
#include <cstdint>

#include "core/cpu/cycle_clock.h"
#include "core/interrupts.h"

// The clock and the interrupt controller at boot; the devices are the caller's to put in place.
inline void fuzz_clock_at_boot() {
    psx_cycles_reset_for_boot();
    interrupts_init();
}

// A quarter of a frame of guest time by default, in slices no longer than a guest's instruction
// batches: past a byte's exchange, a drive's short answers and many counter periods, yet short
// enough that a device restored into a tight event loop (a counter with a target of 1, an
// acknowledge retried every 16 cycles) keeps each input quick.
inline void fuzz_run_devices(uint32_t cycles = 141120) {
    constexpr uint32_t kSlice = 16384;
    for (uint32_t done = 0; done < cycles; done += kSlice) {
        psx_advance_cycles(kSlice);
        psx_devices_service_to_now();
    }
}
