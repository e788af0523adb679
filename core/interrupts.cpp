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

uint32_t cycles_since_vblank;
uint32_t* s_cause_ptr = nullptr;
PsxMidframeAudioPump s_midframe_audio_pump = nullptr;
uint32_t last_sio_seq_seen = 0;
uint64_t last_sio_progress_cycle = 0;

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
    last_sio_seq_seen = g_bus_devices.sio.byte_seq();
    last_sio_progress_cycle = psx_cycle_count;
    ls_suppress_clear();
    g_bus_devices.gpu.clear_deferred_present();
}

extern "C" void interrupts_init(void) {
    i_stat = 0;
    i_mask = 0;
    cycles_since_vblank = 0;
    PSX_RELAXED_STORE(&s_counts.dispatches, 0u);
    PSX_RELAXED_STORE(&s_counts.vblank_raises, uint64_t(0));
    exception_entry_reset();
    psx_exception_stats()->entries_total = 0;
    psx_exception_stats()->reentry_blocks = 0;
    psx_dispatcher()->depth = 0;
    last_sio_seq_seen = g_bus_devices.sio.byte_seq();
    last_sio_progress_cycle = psx_cycle_count;
    psx_irq_refresh_cause_ip2();
}

extern "C" void interrupts_advance_cycles(uint32_t n) {
    cycles_since_vblank += n;
    interrupts_service_scheduled_events();
}

extern "C" uint32_t interrupts_cycles_to_vblank(void) {
    const uint32_t frame = interrupts_frame_cycles();
    return cycles_since_vblank >= frame ? 0 : frame - cycles_since_vblank;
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
    const uint64_t now = psx_cycle_count;
    const uint32_t seq = g_bus_devices.sio.byte_seq();
    if (seq != last_sio_seq_seen) {
        last_sio_seq_seen = seq;
        last_sio_progress_cycle = now;
    }
    // The handler would see a second vertical blank as part of the first; it comes at the
    // first check after the handler returns.
    if (in_exception) return;
    const uint32_t frame = interrupts_frame_cycles();
    while (cycles_since_vblank >= frame) {
        // A card or pad transfer that is still progressing must not be cut by a frame
        // interrupt; one that has stalled for ten frames no longer holds it back.
        if (g_bus_devices.sio.transfer_active() &&
            now - last_sio_progress_cycle < PSX_SIO_STALL_HOLD_CYCLES)
            break;
        cycles_since_vblank -= frame;
        PSX_RELAXED_STORE(&s_counts.dispatches, 0u);
        event_ring_record_aux(kEventDequeue, kVblankDetail, static_cast<uint32_t>(now));
        event_ring_record_aux(kEventEnqueue, kVblankDetail, static_cast<uint32_t>(now + frame));
        PSX_RELAXED_STORE(&s_counts.vblank_raises, s_counts.vblank_raises + 1);
        event_ring_record(kEventIstatRaise, 0);
        // The GPU raises the interrupt itself, before its share of the frame.
        g_bus_devices.gpu.vblank();
        if (s_midframe_audio_pump) s_midframe_audio_pump();
    }
}

extern "C" uint32_t interrupts_get_cycles_since_vblank(void) {
    return cycles_since_vblank;
}
extern "C" void interrupts_set_cycles_since_vblank(uint32_t n) {
    cycles_since_vblank = n;
    // The beam jumps: the frame's end and the root counters' blank edges move with it.
    psx_event_touch(PSX_EVENT_VBLANK);
    psx_event_touch(PSX_EVENT_TIMERS);
}

extern "C" void interrupts_cosim_dump(uint32_t* since_vblank, uint8_t* in_exc) {
    if (since_vblank) *since_vblank = cycles_since_vblank;
    if (in_exc) *in_exc = in_exception;
}

extern "C" uint64_t interrupts_cosim_hash(uint64_t h) {
    auto mix = [&h](uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            h ^= (value >> (8 * i)) & 0xFF;
            h *= 0x100000001B3ull;
        }
    };
    mix(cycles_since_vblank, 4);
    mix(last_sio_progress_cycle, 8);
    mix(in_exception, 1);
    return h;
}
