// The audio trace's taps and event log: static storage, no locks (tap 2 is written from the host
// audio thread; totals are published after the frames they cover).
#include "media/audio_trace.h"

#include "platform/atomic_file.h"
#include "platform/exe_path.h"
#include "platform/lazy_array.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <emmintrin.h>

namespace {

constexpr uint64_t kRingFrames = AUDIO_TRACE_RING_FRAMES;

struct Tap {
    int16_t ring[AUDIO_TRACE_RING_FRAMES * 2];
    std::atomic<uint64_t> frames;
    uint64_t nonzero, audible;
    int32_t peak;
};

platform::LazyArray<Tap, AUDIO_TRACE_TAPS> s_taps;
int32_t s_tap_rate[AUDIO_TRACE_TAPS] = {44100, 44100, 44100, 44100};
platform::LazyArray<AudioTraceEvent, AUDIO_TRACE_EVENTS> s_events;
std::atomic<uint64_t> s_event_head{0};
std::atomic<int32_t> s_noted_frame{0};
uint64_t s_pump_calls, s_pump_skips, s_underruns, s_mute_events, s_unmute_events;
uint32_t s_queue_hiwater, s_queue_lowater = 0xFFFFFFFFu;
std::string s_dump_dir;

void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
void put_text(std::vector<uint8_t>& b, const char* t) {
    b.insert(b.end(), t, t + 4);
}

// A plain file name only: the debug client that asks for a dump names a file, never a place.
bool plain_file_name(const char* name) {
    if (!name || !*name) return false;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    for (const char* p = name; *p; ++p)
        if (*p == '/' || *p == '\\' || *p == ':') return false;
    return true;
}

std::string dump_dir() {
    return s_dump_dir.empty() ? platform::executable_dir() + "/diagnostics" : s_dump_dir;
}

extern "C" void audio_trace_init(void) {
    // Taps never written have nothing to zero.
    if (s_taps.reserved())
        for (Tap& t : s_taps) {
            t.nonzero = t.audible = 0;
            t.peak = 0;
            t.frames.store(0, std::memory_order_seq_cst);
        }
    s_event_head.store(0, std::memory_order_seq_cst);
    s_noted_frame.store(0, std::memory_order_seq_cst);
    s_pump_calls = s_pump_skips = s_underruns = s_mute_events = s_unmute_events = 0;
    s_queue_hiwater = 0;
    s_queue_lowater = 0xFFFFFFFFu;
}

extern "C" void audio_trace_set_tap_rate(uint32_t tap, int rate) {
    if (tap < AUDIO_TRACE_TAPS && rate != 0) s_tap_rate[tap] = rate;
}

extern "C" int audio_trace_tap_rate(uint32_t tap) {
    return tap < AUDIO_TRACE_TAPS ? s_tap_rate[tap] : 44100;
}

extern "C" void audio_trace_note_frame(int frame) {
    s_noted_frame.store(frame, std::memory_order_release);
}

// A frame's level: the larger of its two absolute samples (-32,768 counts as 32,768).
inline uint32_t frame_level(int16_t l, int16_t r) {
    const uint32_t al = uint16_t(l < 0 ? -int32_t(l) : l);
    const uint32_t ar = uint16_t(r < 0 ? -int32_t(r) : r);
    return al > ar ? al : ar;
}

// The larger of each pair of 32-bit lanes (both at most 32,768).
inline __m128i lanes_max(__m128i a, __m128i b) {
    const __m128i a_more = _mm_cmpgt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(a_more, a), _mm_andnot_si128(a_more, b));
}

// The counts of `count` frames into the tap's: four frames at a time, each frame's level in a
// 32-bit lane; the lanes count down by one (a true compare) per frame over 0 and over 256.
void count_levels(Tap& t, const int16_t* frames, int count) {
    const __m128i zero = _mm_setzero_si128(), quiet = _mm_set1_epi32(256);
    const __m128i low_half = _mm_set1_epi32(0xFFFF);
    __m128i nonzero = zero, audible = zero, peak = zero;
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frames + 2 * i));
        const __m128i sign = _mm_srai_epi16(x, 15);
        const __m128i magnitude = _mm_sub_epi16(_mm_xor_si128(x, sign), sign); // as unsigned
        const __m128i level =
            lanes_max(_mm_and_si128(magnitude, low_half), _mm_srli_epi32(magnitude, 16));
        nonzero = _mm_sub_epi32(nonzero, _mm_cmpgt_epi32(level, zero));
        audible = _mm_sub_epi32(audible, _mm_cmpgt_epi32(level, quiet));
        peak = lanes_max(peak, level);
    }
    alignas(16) uint32_t lanes[3][4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes[0]), nonzero);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes[1]), audible);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes[2]), peak);
    for (int k = 0; k < 4; ++k) {
        t.nonzero += lanes[0][k];
        t.audible += lanes[1][k];
        if (int32_t(lanes[2][k]) > t.peak) t.peak = int32_t(lanes[2][k]);
    }
    for (; i < count; ++i) {
        const uint32_t m = frame_level(frames[2 * i], frames[2 * i + 1]);
        if (m > 0) t.nonzero++;
        if (m > 256) t.audible++;
        if (int32_t(m) > t.peak) t.peak = int32_t(m);
    }
}

} // namespace

extern "C" void audio_trace_pcm(uint32_t tap, const int16_t* frames, int count) {
    if (tap >= AUDIO_TRACE_TAPS || !frames || count <= 0) return;
    Tap& t = s_taps[tap];
    const uint64_t n = t.frames.load(std::memory_order_relaxed);
    // Into the ring, in pieces where it wraps.
    for (int done = 0; done < count;) {
        const uint32_t pos = uint32_t((n + uint64_t(done)) % AUDIO_TRACE_RING_FRAMES);
        const int room = int(AUDIO_TRACE_RING_FRAMES - pos);
        const int piece = count - done < room ? count - done : room;
        std::memcpy(t.ring + 2 * pos, frames + 2 * done, sizeof(int16_t) * 2 * size_t(piece));
        done += piece;
    }
    count_levels(t, frames, count);
    t.frames.store(n + uint64_t(count), std::memory_order_release);
}

extern "C" void audio_trace_event(uint32_t kind, int a, uint32_t b) {
    const uint64_t head = s_event_head.load(std::memory_order_relaxed);
    AudioTraceEvent& e = s_events[head & (AUDIO_TRACE_EVENTS - 1)];
    e.seq = head;
    e.smp = s_taps[0].frames.load(std::memory_order_acquire);
    e.frame = s_noted_frame.load(std::memory_order_acquire);
    e.kind = uint16_t(kind);
    e.a = a;
    e.b = b;
    switch (kind) {
    case 2:
        s_pump_calls++;
        if (b > s_queue_hiwater) s_queue_hiwater = b;
        if (b < s_queue_lowater) s_queue_lowater = b;
        break;
    case 3:
        s_pump_skips++;
        break;
    case 4:
        s_underruns++;
        break;
    case 5:
        s_mute_events++;
        break;
    case 6:
        s_unmute_events++;
        break;
    default:
        break;
    }
    s_event_head.store(head + 1, std::memory_order_release);
}

extern "C" void audio_trace_get_stats(AudioTraceStats* out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    for (int i = 0; i < AUDIO_TRACE_TAPS; ++i) {
        out->frames[i] = s_taps[i].frames.load(std::memory_order_acquire);
        out->nonzero[i] = s_taps[i].nonzero;
        out->audible[i] = s_taps[i].audible;
        out->peak[i] = s_taps[i].peak;
    }
    out->pump_calls = s_pump_calls;
    out->pump_skips = s_pump_skips;
    out->underruns = s_underruns;
    out->queue_hiwater = s_queue_hiwater;
    out->queue_lowater = s_queue_lowater == 0xFFFFFFFFu ? 0 : s_queue_lowater;
    out->mute_events = s_mute_events;
    out->unmute_events = s_unmute_events;
    out->events_total = s_event_head.load(std::memory_order_acquire);
}

extern "C" uint64_t audio_trace_tap_total(uint32_t tap) {
    return tap < AUDIO_TRACE_TAPS ? s_taps[tap].frames.load(std::memory_order_acquire) : 0;
}

extern "C" uint64_t audio_trace_events_total(void) {
    return s_event_head.load(std::memory_order_acquire);
}

extern "C" uint32_t audio_trace_events_get(AudioTraceEvent* out, uint32_t max) {
    if (!out || max == 0) return 0;
    const uint64_t head = s_event_head.load(std::memory_order_acquire);
    uint64_t n = head < max ? head : max;
    if (n > AUDIO_TRACE_EVENTS) n = AUDIO_TRACE_EVENTS;
    for (uint64_t i = 0; i < n; ++i)
        out[i] = s_events[(head - n + i) & (AUDIO_TRACE_EVENTS - 1)];
    return uint32_t(n);
}

extern "C" const char* audio_trace_event_name(uint32_t kind) {
    static const char* const kNames[] = {"?",        "REG",     "RENDER",   "SKIP",
                                         "UNDERRUN", "MUTE",    "UNMUTE",   "CD_PUSH",
                                         "DMA",      "XA_ZERO", "SINK_DROP"};
    return kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : "?";
}

extern "C" void audio_trace_set_dump_dir(const char* dir) {
    s_dump_dir = dir ? dir : "";
}

extern "C" int64_t audio_trace_dump_wav(uint32_t tap, const char* name, int64_t start,
                                        uint64_t frames) {
    if (tap >= AUDIO_TRACE_TAPS || !plain_file_name(name)) return -1;
    const Tap& t = s_taps[tap];
    const uint64_t total = t.frames.load(std::memory_order_acquire);
    if (total == 0) return -1;
    uint64_t avail = total < kRingFrames ? total : kRingFrames;
    uint64_t first = total - avail;
    if (start >= 0 && uint64_t(start) > first) first = uint64_t(start);
    if (first >= total) return -1;
    avail = total - first;
    uint64_t count = (frames == 0 || frames > avail) ? avail : frames;
    if (count > kRingFrames) count = kRingFrames;

    const uint32_t rate = uint32_t(s_tap_rate[tap]);
    std::vector<uint8_t> b;
    b.reserve(44 + size_t(count) * 4);
    put_text(b, "RIFF");
    put32(b, uint32_t(36 + 4 * count));
    put_text(b, "WAVE");
    put_text(b, "fmt ");
    put32(b, 16);
    put16(b, 1);
    put16(b, 2);
    put32(b, rate);
    put32(b, rate * 4);
    put16(b, 4);
    put16(b, 16);
    put_text(b, "data");
    put32(b, uint32_t(4 * count));
    for (uint64_t i = 0; i < count; ++i) {
        const uint32_t pos = uint32_t((first + i) % AUDIO_TRACE_RING_FRAMES);
        put16(b, uint16_t(t.ring[2 * pos]));
        put16(b, uint16_t(t.ring[2 * pos + 1]));
    }
    std::error_code ec;
    std::filesystem::create_directories(dump_dir(), ec);
    const std::string path = dump_dir() + "/" + name;
    if (!platform::write_file_atomic(path, b.data(), b.size())) return -1;
    return int64_t(count);
}
