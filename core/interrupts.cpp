#include "core/interrupts.h"

#include "core/bus_devices.h"
#include "core/cpu/cycle_clock.h"
#include "core/cpu/dispatcher.h"
#include "core/cpu/exception_entry.h"
#include "core/lockstep.h"
#include "core/relaxed_atomic.h"
#include "core/event_record.h"
#include "core/event_queue.h"
#include "core/frame_timing.h"
#include "core/fntrace.h"
#include "trace/device_trace.h"

extern "C" {
uint32_t i_stat = 0;
uint32_t i_mask = 0;
}

namespace {

constexpr uint32_t kCauseIp2 = 0x400;
constexpr uint16_t kEventIstatRaise = 3, kEventEnqueue = 9, kEventDequeue = 10;
constexpr uint8_t kVblankDetail = 16;

// What the controller counts for the diagnostics; the freeze watch reads both from its own
// thread.
struct InterruptCounters {
    uint64_t vblank_raises = 0;
    uint32_t dispatches = 0;
};
InterruptCounters s_counts;

uint32_t* s_cause_ptr = nullptr;
PsxMidframeAudioPump s_midframe_audio_pump = nullptr;

// An unarmed device-event trace reads no clock.
void note_device_event(uint32_t bit, uint32_t source) {
    if (__builtin_expect(device_trace_is_armed() != 0, 0))
        device_trace_note(bit, source, parity_host_cycle(), parity_host_frame());
}

} // namespace

extern "C" void psx_irq_refresh_cause_ip2(void) {
    if (!s_cause_ptr) return;
    if (i_stat & i_mask & 0x7FF)
        *s_cause_ptr |= kCauseIp2;
    else
        *s_cause_ptr &= ~kCauseIp2;
}

extern "C" void psx_irq_set_cause_ptr(uint32_t* cause) {
    s_cause_ptr = cause;
    psx_irq_refresh_cause_ip2();
}

extern "C" void psx_irq_raise(uint32_t bit, uint32_t source) {
    i_stat |= 1u << (bit & 31);
    psx_irq_refresh_cause_ip2();
    note_device_event(bit, source);
}

extern "C" uint64_t interrupts_vblank_raise_count(void) {
    return PSX_RELAXED_LOAD(&s_counts.vblank_raises);
}

extern "C" uint32_t interrupts_dispatch_count(void) {
    return PSX_RELAXED_LOAD(&s_counts.dispatches);
}

extern "C" void interrupts_note_dispatch(void) {
    PSX_RELAXED_STORE(&s_counts.dispatches, s_counts.dispatches + 1);
}

extern "C" void psx_set_midframe_audio_pump(PsxMidframeAudioPump pump) {
    s_midframe_audio_pump = pump;
}

extern "C" void interrupts_resync_after_restore(void) {
    exception_entry_reset();
    // The frame's check count belongs to the run that was left, not to the loaded state.
    PSX_RELAXED_STORE(&s_counts.dispatches, 0u);
    g_bus_devices.sio.frame_progress(psx_cycle_count, 1);
    ls_suppress_clear();
    g_bus_devices.gpu.clear_deferred_present();
}

extern "C" void interrupts_init(void) {
    i_stat = 0;
    i_mask = 0;
    g_bus_devices.gpu.set_cycles_since_vblank(0);
    PSX_RELAXED_STORE(&s_counts.dispatches, 0u);
    PSX_RELAXED_STORE(&s_counts.vblank_raises, uint64_t(0));
    exception_entry_reset();
    psx_exception_stats()->entries_total = 0;
    psx_exception_stats()->reentry_blocks = 0;
    psx_dispatcher()->depth = 0;
    g_bus_devices.sio.frame_progress(psx_cycle_count, 1);
    psx_irq_refresh_cause_ip2();
}

extern "C" void interrupts_advance_cycles(uint32_t n) {
    g_bus_devices.gpu.frame_advance(n);
}

extern "C" uint32_t interrupts_cycles_to_vblank(void) {
    return g_bus_devices.gpu.cycles_to_vblank();
}

// The beam's own frame: a standard switched mid-frame moves the vertical blank at once, as it
// moves the lines the root counters see.
extern "C" uint32_t interrupts_frame_cycles(void) {
    return g_bus_devices.gpu.frame_cycles();
}

extern "C" uint32_t cycles_to_next_event(void) {
    return psx_events_cycles_to_irq(i_mask);
}

extern "C" void interrupts_service_scheduled_events(void) {
    g_bus_devices.gpu.frame_service();
}

extern "C" void interrupts_vblank_begin(uint64_t now, uint32_t frame) {
    PSX_RELAXED_STORE(&s_counts.dispatches, 0u);
    event_ring_record_aux(kEventDequeue, kVblankDetail, static_cast<uint32_t>(now));
    event_ring_record_aux(kEventEnqueue, kVblankDetail, static_cast<uint32_t>(now + frame));
    PSX_RELAXED_STORE(&s_counts.vblank_raises, s_counts.vblank_raises + 1);
    event_ring_record(kEventIstatRaise, 0);
}

extern "C" void interrupts_vblank_end(void) {
    if (s_midframe_audio_pump) s_midframe_audio_pump();
}

extern "C" uint32_t interrupts_get_cycles_since_vblank(void) {
    return g_bus_devices.gpu.cycles_since_vblank();
}
extern "C" void interrupts_set_cycles_since_vblank(uint32_t n) {
    g_bus_devices.gpu.set_cycles_since_vblank(n);
}
