#include "trace/device_trace.h"

#include "platform/lazy_array.h"

namespace {

int s_armed = 0;
uint64_t s_total = 0;
// Made by the debug server's start, or at the first record of a trace armed without the server:
// 32 MiB that a run without the trace never touches.
DeviceTraceRecord* s_ring = nullptr;

} // namespace

extern "C" void device_trace_arm(int flag) {
    s_armed = flag != 0;
}

extern "C" void device_trace_reset(void) {
    s_total = 0;
    // Written pages go back to the system rather than being zeroed one by one.
    if (s_ring)
        platform::zero_block_clear(s_ring, sizeof(DeviceTraceRecord) * DEVICE_TRACE_CAPACITY);
}

extern "C" int device_trace_is_armed(void) {
    return s_armed;
}

extern "C" uint64_t device_trace_total(void) {
    return s_total;
}

extern "C" void device_trace_reserve(void) {
    if (!s_ring)
        s_ring = static_cast<DeviceTraceRecord*>(
            platform::zero_block_reserve(DEVICE_TRACE_CAPACITY * sizeof(DeviceTraceRecord)));
}

extern "C" void device_trace_note(uint32_t bit, uint32_t source, uint64_t host_cycle,
                                  uint32_t host_frame) {
    if (__builtin_expect(!s_armed, 1)) return;
    device_trace_reserve();
    DeviceTraceRecord& r = s_ring[s_total % DEVICE_TRACE_CAPACITY];
    r.seq = s_total;
    r.host_cycle = host_cycle;
    r.host_frame = host_frame;
    r.source = bit;
    r.value = source;
    ++s_total;
}

extern "C" uint32_t device_trace_get(DeviceTraceRecord* out, uint32_t n) {
    if (!out || n == 0 || !s_ring) return 0;
    uint64_t take = n;
    if (take > s_total) take = s_total;
    if (take > DEVICE_TRACE_CAPACITY) take = DEVICE_TRACE_CAPACITY;
    for (uint64_t i = 0; i < take; ++i)
        out[i] = s_ring[(s_total - take + i) % DEVICE_TRACE_CAPACITY];
    return static_cast<uint32_t>(take);
}

extern "C" const char* device_source_str(uint32_t source) {
    static const char* const kNames[] = {"vblank", "gpu",  "cdrom", "dma", "timer0", "timer1",
                                         "timer2", "sio0", "sio1",  "spu", "pio"};
    return source < 11 ? kNames[source] : "?";
}
