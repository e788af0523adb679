#include "core/interrupts.h"

#include "gpu/gpu_vblank.h"

extern "C" {
uint32_t i_stat = 0;
uint32_t i_mask = 0;
uint64_t g_vblank_raise_count = 0;
}

namespace {
uint32_t cycles_since_vblank;
}

// Exception entry does not exist yet, so the CPU is never inside a handler.
extern "C" int psx_get_in_exception(void) {
    return 0;
}

extern "C" void psx_irq_raise(uint32_t bit, uint32_t source) {
    (void)source;
    i_stat |= 1u << (bit & 31);
}

// No CAUSE register is attached yet, so there is no IP2 bit to keep in step.
extern "C" void psx_irq_refresh_cause_ip2(void) {}

extern "C" void interrupts_init(void) {
    i_stat = 0;
    i_mask = 0;
    cycles_since_vblank = 0;
    g_vblank_raise_count = 0;
}

extern "C" void interrupts_advance_cycles(uint32_t n) {
    cycles_since_vblank += n;
    interrupts_service_scheduled_events();
}

extern "C" uint32_t interrupts_cycles_to_vblank(void) {
    return cycles_since_vblank >= PSX_VBLANK_PERIOD_CYCLES
               ? 0
               : PSX_VBLANK_PERIOD_CYCLES - cycles_since_vblank;
}

extern "C" void interrupts_service_scheduled_events(void) {
    while (cycles_since_vblank >= PSX_VBLANK_PERIOD_CYCLES) {
        cycles_since_vblank -= PSX_VBLANK_PERIOD_CYCLES;
        i_stat |= 1u << PSX_IRQ_VBLANK;
        g_vblank_raise_count++;
        gpu_vblank_tick();
    }
}

extern "C" uint32_t interrupts_get_cycles_since_vblank(void) {
    return cycles_since_vblank;
}
extern "C" void interrupts_set_cycles_since_vblank(uint32_t n) {
    cycles_since_vblank = n;
}
