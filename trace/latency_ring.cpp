/*
 * Records clock stamps for each frame in a ring and derives interval statistics and a relative
 * timeline from them. Beginning a frame opens its record, later marks stamp that same record, and
 * the JSON writers read back over the newest frames. The frame counter holds the number of the
 * next frame, so the open one is the counter minus one. Stamps stay in raw ticks and become
 * microseconds when read, using the frequency set with the clock.
 */
#include "trace/latency_ring.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

LatencyRecord s_ring[LATENCY_RING_CAPACITY];
uint64_t s_frames = 0;
char s_backend[16] = "?";
int s_present_mode = 1;
// Shared work area: gather refills it for each interval, so the summary must finish with one
// interval before gathering the next.
double s_scratch[LATENCY_RING_CAPACITY];

uint64_t monotonic_ns() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

uint64_t (*s_now)(void) = monotonic_ns;
uint64_t s_frequency = 1000000000ull;

constexpr int kSummaryWindowDefault = 240;
constexpr int kDumpCountDefault = 120;
constexpr int kDumpReserve = 128;

LatencyRecord& slot(uint64_t f) {
    return s_ring[f & (LATENCY_RING_CAPACITY - 1)];
}
// A slot belongs to frame f if it carries that number: once frame 4096 has reused slot 0, holds(0)
// is false. The input test is needed for a zeroed ring, where slot 0 would otherwise pass as frame
// 0.
bool holds(uint64_t f) {
    return slot(f).frame == f && slot(f).input != 0;
}

// A frequency of 0 is treated as one tick per second, which avoids dividing by zero. At the
// default rate 1500000 ticks give 1500 us.
double to_us(uint64_t ticks) {
    return s_frequency ? double(ticks) * 1000000.0 / double(s_frequency) : double(ticks) * 1e6;
}

enum Interval { kFramePeriod, kInputToSwap, kSwapBlock, kInputToPaced };

// Later minus earlier when both are stamped and in order.
bool span(uint64_t earlier, uint64_t later, double* out) {
    // The order is checked before subtracting because an unsigned difference would wrap to a huge
    // interval.
    if (!earlier || !later || later < earlier) return false;
    *out = to_us(later - earlier);
    return true;
}

// Fills s_scratch with the interval's values for the newest window frames and returns how many
// there are. Frames without the needed stamps are left out, so the count can differ between
// intervals. A window larger than the ring is harmless, as overwritten frames fail holds.
int gather(Interval which, uint64_t window) {
    const uint64_t from = s_frames > window ? s_frames - window : 0;
    int n = 0;
    for (uint64_t f = from; f < s_frames && n < LATENCY_RING_CAPACITY; ++f) {
        if (!holds(f)) continue;
        const LatencyRecord& r = slot(f);
        double v = 0;
        bool ok = false;
        switch (which) {
        case kFramePeriod:
            // The period runs from the previous frame's input, which may lie just before the
            // window: with 1000 frames and a window of 240, frame 760 is measured against 759.
            ok = f > 0 && holds(f - 1) && span(slot(f - 1).input, r.input, &v);
            break;
        case kInputToSwap:
            ok = span(r.input, r.swap_begin, &v);
            break;
        case kSwapBlock:
            ok = span(r.swap_begin, r.swap_end, &v);
            break;
        case kInputToPaced:
            ok = span(r.input, r.paced, &v);
            break;
        }
        if (ok) s_scratch[n++] = v;
    }
    return n;
}

int append(char* buf, int size, int len, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
// Returns the new length, or the old one when the piece does not fit whole; the next append then
// writes over the cut text from the same place.
int append(char* buf, int size, int len, const char* fmt, ...) {
    if (len >= size) return len;
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf + len, size_t(size - len), fmt, ap);
    va_end(ap);
    return n < 0 || len + n >= size ? len : len + n;
}

} // namespace

extern "C" int dcmp(const void* a, const void* b) {
    const double x = *static_cast<const double*>(a), y = *static_cast<const double*>(b);
    // Compared rather than subtracted, since a difference such as 0.3 would become 0 when
    // converted to int.
    return x > y ? 1 : (x < y ? -1 : 0);
}

extern "C" void latency_ring_frame_begin(void) {
    LatencyRecord& r = slot(s_frames);
    // The slot may hold a frame from 4096 frames ago, whose stamps would otherwise be taken for
    // this one's.
    r.paced = r.swap_begin = r.swap_end = 0;
    r.frame = s_frames;
    r.input = s_now();
    ++s_frames;
}

extern "C" void latency_ring_mark(int mark) {
    // Before the first frame s_frames - 1 would wrap around and pick the ring's last slot.
    if (s_frames == 0) return;
    LatencyRecord& r = slot(s_frames - 1);
    switch (mark) {
    case LATENCY_MARK_PACED:
        r.paced = s_now();
        break;
    case LATENCY_MARK_SWAP_BEGIN:
        r.swap_begin = s_now();
        break;
    case LATENCY_MARK_SWAP_END:
        r.swap_end = s_now();
        break;
    default:
        break;
    }
}

extern "C" void latency_ring_restamp_input(void) {
    if (s_frames) slot(s_frames - 1).input = s_now();
}

extern "C" void latency_ring_set_backend(const char* name) {
    if (!name) return;
    std::snprintf(s_backend, sizeof s_backend, "%s", name);
}

extern "C" void latency_ring_set_present_mode(int mode) {
    s_present_mode = mode;
}

extern "C" int latency_ring_summary_json(char* buf, int size, int window) {
    if (!buf || size <= 0) return 0;
    if (window <= 0) window = kSummaryWindowDefault;
    int len =
        append(buf, size, 0, "{\"backend\":\"%s\",\"present_mode\":%d,\"frames\":%" PRIu64 ",",
               s_backend, s_present_mode, s_frames);
    // Same order as Interval, because the loop index serves both.
    static const char* const kNames[] = {"frame_period", "input_to_swap", "swap_block",
                                         "input_to_paced"};
    for (int i = 0; i < 4; ++i) {
        const int n = gather(Interval(i), uint64_t(window));
        double mean = 0, lo = 0, hi = 0, p50 = 0, p95 = 0;
        if (n > 0) {
            std::qsort(s_scratch, size_t(n), sizeof(double), dcmp);
            double sum = 0;
            for (int k = 0; k < n; ++k)
                sum += s_scratch[k];
            mean = sum / n;
            lo = s_scratch[0];
            hi = s_scratch[n - 1];
            // Percentiles are picked by position in the sorted values, without interpolation: for
            // n = 10 the median is entry 5 and p95 is entry 9.
            p50 = s_scratch[n == 1 ? 0 : int(0.5 * n)];
            p95 = s_scratch[n == 1 ? 0 : int(0.95 * n)];
        }
        len = append(buf, size, len,
                     "%s\"%s\":{\"mean_us\":%.1f,\"min_us\":%.1f,\"max_us\":%.1f,\"p50_us\":%.1f,"
                     "\"p95_us\":%.1f,\"n\":%d}",
                     i ? "," : "", kNames[i], mean, lo, hi, p50, p95, n);
    }
    return append(buf, size, len, "}");
}

extern "C" int latency_ring_dump_json(char* buf, int size, int count) {
    if (!buf || size <= 0) return 0;
    if (count <= 0) count = kDumpCountDefault;
    int len = append(buf, size, 0, "[");
    const uint64_t from = s_frames > uint64_t(count) ? s_frames - uint64_t(count) : 0;
    uint64_t base = 0;
    bool first = true;
    for (uint64_t f = from; f < s_frames; ++f) {
        if (!holds(f)) continue;
        if (size - len < kDumpReserve) break;
        const LatencyRecord& r = slot(f);
        if (first) base = r.input;
        // Times are relative to the input of the first frame written: with base 1000000 ns, a
        // stamp of 3500000 prints as 2500.0. A missing stamp, or one before the base, prints as
        // -1.0.
        auto rel = [&](uint64_t t) { return t && t >= base ? to_us(t - base) : -1.0; };
        len = append(buf, size, len,
                     "%s{\"f\":%" PRIu64
                     ",\"input\":%.1f,\"paced\":%.1f,\"swap_begin\":%.1f,\"swap_end\":%.1f}",
                     first ? "" : ",", f, rel(r.input), rel(r.paced), rel(r.swap_begin),
                     rel(r.swap_end));
        first = false;
    }
    // With a size of 1 not even the opening bracket fits, and the result is an empty string of
    // length 0.
    if (len < size - 1) buf[len++] = ']';
    buf[len] = 0;
    return len;
}

// The clock and its frequency are kept; latency_ring_set_clock(nullptr, 0) restores those.
extern "C" void latency_ring_reset(void) {
    std::memset(s_ring, 0, sizeof s_ring);
    s_frames = 0;
    std::snprintf(s_backend, sizeof s_backend, "?");
    s_present_mode = 1;
}

// Stamps already in the ring are not converted, so they would be read at the new rate. For the
// null clock the given rate is ignored.
extern "C" void latency_ring_set_clock(uint64_t (*now)(void), uint64_t ticks_per_second) {
    s_now = now ? now : monotonic_ns;
    s_frequency = now ? ticks_per_second : 1000000000ull;
}
