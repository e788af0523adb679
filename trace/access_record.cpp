/*
 * Keeps the RAM reads of one chosen frame in a fixed buffer. Arming sets the frame and the window
 * and restarts the counts; each reported read is then filtered by window and by frame, and
 * appended until the buffer is full.
 */
#include "trace/access_record.h"

#include "platform/lazy_array.h"
#include "trace/trace_hooks.h"

namespace {

platform::LazyArray<RecordedAccess, DEBUG_RECORDED_ACCESSES> s_rec_buf;
uint32_t s_rec_count = 0, s_rec_overflow = 0;
int64_t s_rec_frame = -1;
uint32_t s_rwatch_lo = 0, s_rwatch_hi = 0;

} // namespace

extern "C" void debug_record_arm(int64_t frame, uint32_t watch_lo, uint32_t watch_hi) {
    // Every negative frame becomes -1, the single off value.
    s_rec_frame = frame < 0 ? -1 : frame;
    // Only the counts restart; old entries stay in the buffer, so readers must stop at count.
    s_rec_count = s_rec_overflow = 0;
    s_rwatch_lo = watch_lo;
    s_rwatch_hi = watch_hi;
    g_ram_read_watch_active = watch_hi > watch_lo ? 1 : 0;
}

extern "C" void debug_record_rearm(int64_t frame) {
    debug_record_arm(frame, s_rwatch_lo, s_rwatch_hi);
}

extern "C" int64_t debug_record_frame(void) {
    return s_rec_frame;
}

extern "C" void debug_record_get(const RecordedAccess** entries, uint32_t* count,
                                 uint32_t* overflow) {
    // This points into the live buffer, which later recording overwrites.
    if (entries) *entries = s_rec_buf.data();
    if (count) *count = s_rec_count;
    if (overflow) *overflow = s_rec_overflow;
}

extern "C" void debug_record_start_frame(int64_t frame) {
    s_rec_frame = frame;
    s_rec_count = s_rec_overflow = 0;
}

extern "C" void debug_record_stop(void) {
    s_rec_frame = -1;
}

extern "C" void debug_record_watch_reads(uint32_t lo, uint32_t hi) {
    s_rwatch_lo = lo;
    s_rwatch_hi = hi;
    // Unlike arming, an empty window leaves the flag as it was; the range test then drops every
    // read.
    if (hi > lo) g_ram_read_watch_active = 1;
}

extern "C" void debug_record_reset(void) {
    s_rec_count = s_rec_overflow = 0;
    s_rec_frame = -1;
    s_rwatch_lo = s_rwatch_hi = 0;
    g_ram_read_watch_active = 0;
}

extern "C" void debug_server_trace_ram_read_watch(uint32_t ram_offset, uint32_t value,
                                                  uint64_t frame, uint64_t cycle) {
    if (ram_offset < s_rwatch_lo || ram_offset >= s_rwatch_hi) return;
    // The sign is tested first because -1 cast to unsigned would become the largest frame number.
    if (s_rec_frame < 0 || uint64_t(s_rec_frame) != frame) return;
    if (s_rec_count >= DEBUG_RECORDED_ACCESSES) {
        ++s_rec_overflow;
        return;
    }
    s_rec_buf[s_rec_count++] = {4, ram_offset, value, 0, 0, cycle};
}
