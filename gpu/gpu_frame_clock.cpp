// The frame countdown the device catch-up steps, and the vertical blanks it raises.
#include "gpu/gpu_frame_clock.h"

#include "gpu/gpu.h"
#include "gpu/gpu_vblank.h"

#include "core/bus_devices.h"
#include "core/cpu/cycle_clock.h"
#include "core/event_queue.h"
#include "core/frame_timing.h"
#include "core/interrupts.h"

namespace {

uint32_t s_since_vblank = 0;

} // namespace

extern "C" void gpu_frame_advance(uint32_t cycles) {
    s_since_vblank += cycles;
    gpu_frame_service();
}

extern "C" uint32_t gpu_cycles_to_vblank(void) {
    const uint32_t frame = gpu_frame_cycles();
    return s_since_vblank >= frame ? 0 : frame - s_since_vblank;
}

extern "C" void gpu_frame_service(void) {
    const uint64_t now = psx_cycle_count;
    g_bus_devices.sio.frame_progress(now, 0);
    if (psx_get_in_exception()) return;
    const uint32_t frame = gpu_frame_cycles();
    while (s_since_vblank >= frame) {
        if (g_bus_devices.sio.holds_frame(now)) break;
        s_since_vblank -= frame;
        interrupts_vblank_begin(now, frame);
        // The GPU raises the interrupt itself, before its share of the frame.
        gpu_vblank_tick();
        interrupts_vblank_end();
    }
}

extern "C" uint32_t gpu_cycles_since_vblank(void) {
    return s_since_vblank;
}

extern "C" void gpu_set_cycles_since_vblank(uint32_t cycles) {
    s_since_vblank = cycles;
    psx_event_reschedule_mask(PSX_EVENT_BIT(PSX_EVENT_VBLANK) | PSX_EVENT_BIT(PSX_EVENT_TIMERS));
}
