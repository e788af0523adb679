/*
 * Measures where frame time goes by keeping running totals and printing the difference between two
 * snapshots of them. At the start of a frame's host work the time since the previous frame's end
 * is added as guest time, then the bench window and the cadence period are checked against that
 * same instant. Other host phases are timed by their callers with the shared counter and added to
 * the same state. The switches and the counter's frequency are read once, on the first frame, and
 * again only after a reset.
 */
#include "frontend/runtime_perf.h"

#include "core/cpu/dirty_ram_interp.h"
#include "overlay/overlay_autocapture.h"
#include "overlay/overlay_capture.h"
#include "overlay/overlay_dumps.h"
#include "overlay/overlay_loader.h"
#include "overlay/overlay_native_state.h"
#include "config/env_switch.h"
#include "frontend/host_audio.h"
#include "media/audio_trace.h"
#include "render/gl_diag.h"
#include "platform/host_clock.h"

#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

uint64_t sdl_counter() {
    return host_perf_counter();
}
// The counter and its frequency belong together, and a reset leaves both in place.
uint64_t (*s_counter)() = sdl_counter;
uint64_t s_counter_freq = 0; // 0: SDL's

// What the cadence line and the bench window take differences of.
struct PerfSnapshot {
    // `time` is in ticks of s_counter, and `frame` is the number the caller passed in.
    uint64_t time = 0, frame = 0;
    // The overlay loader's dispatches (native, interpreted, refused as stale), its shadow calls
    // and divergences, its library load time in microseconds and counts, and the capture's.
    uint64_t ovl_native = 0, ovl_interp = 0, ovl_stale = 0, shadow = 0, divergences = 0;
    uint64_t load_us = 0;
    int ovl_loads = 0, ovl_invalidations = 0, ovl_unregistered = 0, ovl_revalidations = 0;
    uint32_t capture_triggers = 0, captures = 0;
    // The first four are tick totals copied from RuntimePerfState.
    uint64_t guest = 0, pacer = 0, autocapture = 0, provider = 0;
    uint64_t dirty_insns = 0, dirty_dispatches = 0, spu_frames = 0;
    uint64_t underruns = 0, overflows = 0;
    // The OpenGL uploads: flushes, rectangles, texels, conversion, texture and blit time (the
    // times in steady-clock ticks).
    uint64_t gl[6] = {};
};

// Shared by the whole file. `freq` starts at 1 so that ms_of has a valid divisor even before
// set_up.
struct RuntimePerfState {
    bool env_read = false, enabled = false;
    uint32_t interval_ms = 5000;
    uint64_t freq = 1;
    // Zero means no frame has ended yet, so the first frame adds no guest time.
    uint64_t host_end = 0; // end of the last frame's host work
    // These only grow until a reset; periods come from subtracting snapshots, which lets the bench
    // and the cadence overlap without disturbing each other.
    uint64_t guest = 0, pacer = 0, autocapture = 0, provider = 0;
    // The bench goes from active to started to done, so it prints at most one line per reset.
    bool bench_active = false, bench_started = false, bench_done = false;
    uint64_t bench_start = 0, bench_end = 0;
    PerfSnapshot bench_snap;
    bool cadence_started = false;
    PerfSnapshot cadence_snap;
};
RuntimePerfState g_runtime_perf;

bool switch_on(const char* name) {
    return psx_env_live_flag_or(name, 0) != 0;
}

bool parse_u64(const char* text, const char** end, uint64_t* out) {
    // strtoull alone would accept leading blanks and signs, and would turn "-1" into the largest
    // 64-bit value, so the first character must be a digit.
    if (!text || *text < '0' || *text > '9') return false;
    char* stop = nullptr;
    // strtoull sets errno on overflow but doesn't clear it on success, so an older error would
    // otherwise be taken for one of this call.
    errno = 0;
    const unsigned long long v = std::strtoull(text, &stop, 10);
    if (errno) return false;
    *out = v;
    *end = stop;
    // Text after the digits is not an error here; callers inspect `end`. On failure neither output
    // is written.
    return true;
}

void set_up() {
    RuntimePerfState& p = g_runtime_perf;
    // Set before the test below, so a run with the diagnostics off looks the switch up once rather
    // than every frame.
    p.env_read = true;
    p.enabled = switch_on("PSX_RUNTIME_PERF_DIAG");
    if (!p.enabled) return;
    // The frequency is kept from here on: a clock set later changes the counter at once but not
    // this divisor until a reset. The floor of 1 avoids dividing by zero.
    p.freq = std::max<uint64_t>(1, s_counter_freq ? s_counter_freq : host_perf_frequency());
    if (const char* ms = psx_env_live("PSX_RUNTIME_PERF_DIAG_MS"))
        if (!runtime_perf_parse_interval(ms, &p.interval_ms))
            std::fprintf(stderr, "corvane: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='%s'\n", ms);
    if (const char* bench = psx_env_live("PSX_BENCH_WINDOW")) {
        // A bad window only turns the bench off; the cadence line still runs.
        p.bench_active = runtime_perf_parse_bench(bench, &p.bench_start, &p.bench_end);
        if (!p.bench_active)
            std::fprintf(stderr,
                         "corvane: ignoring invalid PSX_BENCH_WINDOW='%s' (expected start:end, "
                         "start >= 1, end > start)\n",
                         bench);
    }
    std::printf("corvane: runtime perf diagnostics enabled: interval=%u ms", p.interval_ms);
    if (p.bench_active)
        std::printf(", bench=%llu:%llu", static_cast<unsigned long long>(p.bench_start),
                    static_cast<unsigned long long>(p.bench_end));
    std::printf("\n");
}

void overlay_snapshot(PerfSnapshot* s) {
    overlay_loader_get_counters(&s->ovl_loads, &s->ovl_invalidations, &s->ovl_unregistered,
                                &s->ovl_native, &s->ovl_interp, &s->ovl_stale, nullptr, nullptr,
                                nullptr, nullptr, &s->ovl_revalidations);
    overlay_loader_get_shadow_summary(&s->shadow, &s->divergences, nullptr);
    overlay_loader_get_load_timing(&s->load_us, nullptr, nullptr);
    overlay_autocapture_get_status(nullptr, &s->capture_triggers, nullptr);
    s->captures = overlay_capture_count();
}

// Uses the caller's `now` instead of reading the clock again, so the time matches the guest total,
// which was just brought up to the same instant.
PerfSnapshot snapshot(uint64_t now, uint64_t frame) {
    const RuntimePerfState& p = g_runtime_perf;
    PerfSnapshot s;
    s.time = now;
    s.frame = frame;
    s.guest = p.guest;
    s.pacer = p.pacer;
    s.autocapture = p.autocapture;
    s.provider = p.provider;
    s.dirty_insns = g_dirty_ram_insns_run;
    s.dirty_dispatches = dirty_ram_stats()->window_dispatches;
    s.spu_frames = audio_trace_tap_total(0);
    overlay_snapshot(&s);
    // Placeholders the call needs; only the two counts are kept. Fill and correction are current
    // levels, so cadence_line reads them itself.
    double fill = 0, target = 0, corr = 0;
    int legacy = 0, rate = 0;
    psx_audio_out_stats(&fill, &target, &s.underruns, &s.overflows, &corr, &legacy, &rate);
    gl_renderer_runtime_diag(s.gl);
    return s;
}

// Dispatches of the dirty-RAM window between the autocapture's last two looks.
uint64_t last_dispatch_delta() {
    uint64_t delta = 0;
    overlay_autocapture_get_status(nullptr, nullptr, &delta);
    return delta;
}

// These ticks come from the steady clock, not from s_counter, so ms_of would scale them wrongly.
// With a nanosecond period, 2500000 ticks give 2.5 ms.
double gl_ms_of(uint64_t ticks) {
    using Period = std::chrono::steady_clock::period;
    return static_cast<double>(ticks) * 1000.0 * Period::num / Period::den;
}

// Converts to double before multiplying, so large tick counts can't overflow. At 10000000 ticks a
// second, 25000 ticks give 2.5 ms.
double ms_of(uint64_t ticks) {
    return static_cast<double>(ticks) * 1000.0 / static_cast<double>(g_runtime_perf.freq);
}

// uint64_t may be unsigned long on some platforms, while %llu needs unsigned long long.
unsigned long long ull(uint64_t v) {
    return static_cast<unsigned long long>(v);
}

// `a` is the earlier snapshot and `b` the later. Both are taken as their frame begins, so a window
// of 100:700 covers 600 frames and leaves out frame 700's own work. The last dispatch delta is a
// current reading, not a difference over the window.
void bench_line(const PerfSnapshot& a, const PerfSnapshot& b) {
    const RuntimePerfState& p = g_runtime_perf;
    std::printf("[BENCH] window=%llu:%llu frames=%llu wall_ms=%.3f guest_work_ms=%.3f "
                "pacer_ms=%.3f autocapture_main_ms=%.3f provider_poll_ms=%.3f dirty_insns=+%llu "
                "dirty_dispatches=+%llu overlay_native=+%llu overlay_interp=+%llu "
                "overlay_loads=+%u overlay_invalidations=+%u overlay_unregistered=+%u "
                "overlay_stale=+%llu overlay_revalidations=+%u capture_triggers=+%u "
                "capture_overlays=+%d capture_last_dispatch_delta=%llu\n",
                ull(p.bench_start), ull(p.bench_end), ull(b.frame - a.frame),
                ms_of(b.time - a.time), ms_of(b.guest - a.guest), ms_of(b.pacer - a.pacer),
                ms_of(b.autocapture - a.autocapture), ms_of(b.provider - a.provider),
                ull(b.dirty_insns - a.dirty_insns), ull(b.dirty_dispatches - a.dirty_dispatches),
                ull(b.ovl_native - a.ovl_native), ull(b.ovl_interp - a.ovl_interp),
                unsigned(b.ovl_loads - a.ovl_loads),
                unsigned(b.ovl_invalidations - a.ovl_invalidations),
                unsigned(b.ovl_unregistered - a.ovl_unregistered), ull(b.ovl_stale - a.ovl_stale),
                unsigned(b.ovl_revalidations - a.ovl_revalidations),
                b.capture_triggers - a.capture_triggers, int(b.captures - a.captures),
                ull(last_dispatch_delta()));
    // Standard output may be buffered when redirected; flushing makes the line appear now.
    std::fflush(stdout);
}

void cadence_line(const PerfSnapshot& a, const PerfSnapshot& b) {
    // The period in seconds, the divisor of every rate below; the floor keeps it above zero. With
    // 300 frames in 5000 ms, s is 5 and the guest rate 60.00 Hz, and 4000 ms of guest work prints
    // as 800 ms/s.
    const double s = std::max(1e-9, ms_of(b.time - a.time) / 1000.0);
    double fill = 0, target = 0, corr = 0;
    uint64_t under = 0, over = 0;
    int legacy = 0, rate = 0;
    psx_audio_out_stats(&fill, &target, &under, &over, &corr, &legacy, &rate);
    // The hottest native entry of the period: taking it starts the next period's counts.
    uint32_t hot_entry = 0, first_div = 0;
    uint64_t hot_calls = 0, load_max_us = 0, load_last_us = 0;
    overlay_loader_take_hot_native(&hot_entry, &hot_calls);
    overlay_loader_get_shadow_summary(nullptr, nullptr, &first_div);
    overlay_loader_get_load_timing(nullptr, &load_max_us, &load_last_us);
    // The arguments must follow the format's order. Fields marked "+" are growth over the period,
    // except hot_native's count, which comes from the take above, and corr, whose plus is only its
    // sign. load_wall is a difference, while max and last are the loader's own figures.
    std::printf(
        "corvane: runtime cadence: guest=%.2f Hz, spu=%.1f Hz, audio_fill=%.1f ms, "
        "underruns=+%llu, overflows=+%llu, corr=%+.5f; GL upload=%.1f calls/s %.1f rect/s "
        "%.2f Mpix/s, cpu=%.1f tex=%.1f draw=%.1f ms/s; work guest=%.1f pacer=%.1f "
        "autocapture=%.1f provider_poll=%.1f ms/s, dirty=%.0f insn/s %.0f dispatch/s; "
        "overlay native=+%llu interp=+%llu hot_native=0x%08X/+%llu shadow=+%llu "
        "div=+%llu first_div=0x%08X loads=+%u revalidations=+%u load_wall=%.1f ms "
        "max=%.1f last=%.1f ms; capture triggers=+%u overlays=+%d "
        "last_dispatch_delta=%llu\n",
        static_cast<double>(b.frame - a.frame) / s,
        static_cast<double>(b.spu_frames - a.spu_frames) / s, fill, ull(b.underruns - a.underruns),
        ull(b.overflows - a.overflows), corr, static_cast<double>(b.gl[0] - a.gl[0]) / s,
        static_cast<double>(b.gl[1] - a.gl[1]) / s,
        static_cast<double>(b.gl[2] - a.gl[2]) / 1e6 / s, gl_ms_of(b.gl[3] - a.gl[3]) / s,
        gl_ms_of(b.gl[4] - a.gl[4]) / s, gl_ms_of(b.gl[5] - a.gl[5]) / s,
        ms_of(b.guest - a.guest) / s, ms_of(b.pacer - a.pacer) / s,
        ms_of(b.autocapture - a.autocapture) / s, ms_of(b.provider - a.provider) / s,
        static_cast<double>(b.dirty_insns - a.dirty_insns) / s,
        static_cast<double>(b.dirty_dispatches - a.dirty_dispatches) / s,
        ull(b.ovl_native - a.ovl_native), ull(b.ovl_interp - a.ovl_interp), hot_entry,
        ull(hot_calls), ull(b.shadow - a.shadow), ull(b.divergences - a.divergences), first_div,
        unsigned(b.ovl_loads - a.ovl_loads), unsigned(b.ovl_revalidations - a.ovl_revalidations),
        static_cast<double>(b.load_us - a.load_us) / 1000.0,
        static_cast<double>(load_max_us) / 1000.0, static_cast<double>(load_last_us) / 1000.0,
        b.capture_triggers - a.capture_triggers, int(b.captures - a.captures),
        ull(last_dispatch_delta()));
    std::fflush(stdout);
}

} // namespace

bool runtime_perf_parse_interval(const char* text, uint32_t* ms) {
    uint64_t v = 0;
    const char* end = nullptr;
    // Text after the number, as in "500ms", is refused and leaves *ms alone. Values out of range
    // are clamped, so "100" gives 250; clamping in 64 bits first keeps the narrowing cast from
    // wrapping.
    if (!parse_u64(text, &end, &v) || *end) return false;
    *ms = static_cast<uint32_t>(std::clamp<uint64_t>(v, 250, 600000));
    return true;
}

bool runtime_perf_parse_bench(const char* text, uint64_t* start, uint64_t* end) {
    uint64_t a = 0, b = 0;
    const char* p = nullptr;
    // For "100:700" the first parse stops at the colon and the second starts right after it. A
    // blank there fails, because parse_u64 wants a digit first.
    if (!parse_u64(text, &p, &a) || *p != ':') return false;
    if (!parse_u64(p + 1, &p, &b) || *p) return false;
    // Checked before either output is written, so a refused window such as "100:100" changes
    // nothing.
    if (a < 1 || b <= a) return false;
    *start = a;
    *end = b;
    return true;
}

void runtime_perf_frame_begin(uint64_t frame) {
    RuntimePerfState& p = g_runtime_perf;
    if (!p.env_read) set_up();
    if (!p.enabled) return;
    const uint64_t now = s_counter();
    // Must come before the snapshots below, so that they include this span. With the last end at
    // 1000 and now at 1400, 400 ticks are added.
    if (p.host_end) p.guest += now - p.host_end;
    if (p.bench_active && !p.bench_done) {
        // Exact matches: if the start frame is never passed in, the bench doesn't start and the
        // end frame prints nothing.
        if (frame == p.bench_start) {
            p.bench_snap = snapshot(now, frame);
            p.bench_started = true;
        } else if (frame == p.bench_end && p.bench_started) {
            bench_line(p.bench_snap, snapshot(now, frame));
            p.bench_done = true;
        }
    }
    if (!p.cadence_started) {
        // The first enabled frame only sets the baseline; the first line comes an interval later.
        p.cadence_snap = snapshot(now, frame);
        p.cadence_started = true;
    } else if (ms_of(now - p.cadence_snap.time) >= p.interval_ms) {
        // One snapshot ends this period and begins the next, so no count is lost or reported
        // twice. Printing happens before frame_end stamps the clock, so it is not charged to the
        // guest.
        const PerfSnapshot cur = snapshot(now, frame);
        cadence_line(p.cadence_snap, cur);
        p.cadence_snap = cur;
    }
}

void runtime_perf_frame_end() {
    if (g_runtime_perf.enabled) g_runtime_perf.host_end = s_counter();
}

// False until the first runtime_perf_frame_begin has read the switch.
bool runtime_perf_enabled() {
    return g_runtime_perf.enabled;
}

// Adds without looking at the switch. Ticks must come from runtime_perf_now, or ms_of will scale
// them wrongly.
void runtime_perf_add_pacer(uint64_t ticks) {
    g_runtime_perf.pacer += ticks;
}

void runtime_perf_add_autocapture(uint64_t ticks) {
    g_runtime_perf.autocapture += ticks;
}

uint64_t runtime_perf_now() {
    return s_counter();
}

void runtime_perf_add_provider_poll(uint64_t ticks) {
    g_runtime_perf.provider += ticks;
}

// With a null counter the frequency argument is ignored. Set the clock before the first frame or
// follow it with a reset, since set_up keeps the frequency.
void runtime_perf_set_clock(uint64_t (*counter)(), uint64_t frequency) {
    s_counter = counter ? counter : sdl_counter;
    s_counter_freq = counter ? frequency : 0;
}

void runtime_perf_reset() {
    g_runtime_perf = RuntimePerfState{};
}
