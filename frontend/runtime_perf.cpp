#include "frontend/runtime_perf.h"

#include "core/cpu/dirty_ram_interp.h"
#include "config/env_switch.h"
#include "frontend/host_audio.h"
#include "media/audio_trace.h"
#include "render/gl_diag.h"

#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

uint64_t sdl_counter() {
    return SDL_GetPerformanceCounter();
}
uint64_t (*s_counter)() = sdl_counter;
uint64_t s_counter_freq = 0; // 0: SDL's

// What the cadence line and the bench window take differences of.
struct PerfSnapshot {
    uint64_t time = 0, frame = 0;
    uint64_t guest = 0, pacer = 0, autocapture = 0, provider = 0;
    uint64_t dirty_insns = 0, dirty_dispatches = 0, spu_frames = 0;
    uint64_t underruns = 0, overflows = 0;
    // The OpenGL uploads: flushes, rectangles, texels, conversion, texture and blit time (the
    // times in steady-clock ticks).
    uint64_t gl[6] = {};
};

struct RuntimePerfState {
    bool env_read = false, enabled = false;
    uint32_t interval_ms = 5000;
    uint64_t freq = 1;
    uint64_t host_end = 0; // end of the last frame's host work
    uint64_t guest = 0, pacer = 0, autocapture = 0, provider = 0;
    bool bench_active = false, bench_started = false, bench_done = false;
    uint64_t bench_start = 0, bench_end = 0;
    PerfSnapshot bench_snap;
    bool cadence_started = false;
    PerfSnapshot cadence_snap;
};
RuntimePerfState g_runtime_perf;

bool switch_on(const char* name) {
    const char* v = psx_env_live(name);
    return v && v[0] && v[0] != '0';
}

bool parse_u64(const char* text, const char** end, uint64_t* out) {
    if (!text || *text < '0' || *text > '9') return false;
    char* stop = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text, &stop, 10);
    if (errno) return false;
    *out = v;
    *end = stop;
    return true;
}

void set_up() {
    RuntimePerfState& p = g_runtime_perf;
    p.env_read = true;
    p.enabled = switch_on("PSX_RUNTIME_PERF_DIAG");
    if (!p.enabled) return;
    p.freq = std::max<uint64_t>(1, s_counter_freq ? s_counter_freq : SDL_GetPerformanceFrequency());
    if (const char* ms = psx_env_live("PSX_RUNTIME_PERF_DIAG_MS"))
        if (!runtime_perf_parse_interval(ms, &p.interval_ms))
            std::fprintf(stderr, "corvane: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='%s'\n", ms);
    if (const char* bench = psx_env_live("PSX_BENCH_WINDOW")) {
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
    double fill = 0, target = 0, corr = 0;
    int legacy = 0, rate = 0;
    psx_audio_out_stats(&fill, &target, &s.underruns, &s.overflows, &corr, &legacy, &rate);
    gl_renderer_runtime_diag(s.gl);
    return s;
}

double gl_ms_of(uint64_t ticks) {
    using Period = std::chrono::steady_clock::period;
    return static_cast<double>(ticks) * 1000.0 * Period::num / Period::den;
}

double ms_of(uint64_t ticks) {
    return static_cast<double>(ticks) * 1000.0 / static_cast<double>(g_runtime_perf.freq);
}

unsigned long long ull(uint64_t v) {
    return static_cast<unsigned long long>(v);
}

// The overlay loader's and capture counters join these lines with their subsystems'
// diagnostics; until then they read 0.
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
                0ull, 0ull, 0u, 0u, 0u, 0ull, 0u, 0u, 0, 0ull);
    std::fflush(stdout);
}

void cadence_line(const PerfSnapshot& a, const PerfSnapshot& b) {
    const double s = std::max(1e-9, ms_of(b.time - a.time) / 1000.0);
    double fill = 0, target = 0, corr = 0;
    uint64_t under = 0, over = 0;
    int legacy = 0, rate = 0;
    psx_audio_out_stats(&fill, &target, &under, &over, &corr, &legacy, &rate);
    std::printf("corvane: runtime cadence: guest=%.2f Hz, spu=%.1f Hz, audio_fill=%.1f ms, "
                "underruns=+%llu, overflows=+%llu, corr=%+.5f; GL upload=%.1f calls/s %.1f rect/s "
                "%.2f Mpix/s, cpu=%.1f tex=%.1f draw=%.1f ms/s; work guest=%.1f pacer=%.1f "
                "autocapture=%.1f provider_poll=%.1f ms/s, dirty=%.0f insn/s %.0f dispatch/s; "
                "overlay native=+%llu interp=+%llu hot_native=0x%08X/+%llu shadow=+%llu "
                "div=+%llu first_div=0x%08X loads=+%u revalidations=+%u load_wall=%.1f ms "
                "max=%.1f last=%.1f ms; capture triggers=+%u overlays=+%d "
                "last_dispatch_delta=%llu\n",
                static_cast<double>(b.frame - a.frame) / s,
                static_cast<double>(b.spu_frames - a.spu_frames) / s, fill,
                ull(b.underruns - a.underruns), ull(b.overflows - a.overflows), corr,
                static_cast<double>(b.gl[0] - a.gl[0]) / s,
                static_cast<double>(b.gl[1] - a.gl[1]) / s,
                static_cast<double>(b.gl[2] - a.gl[2]) / 1e6 / s, gl_ms_of(b.gl[3] - a.gl[3]) / s,
                gl_ms_of(b.gl[4] - a.gl[4]) / s, gl_ms_of(b.gl[5] - a.gl[5]) / s,
                ms_of(b.guest - a.guest) / s, ms_of(b.pacer - a.pacer) / s,
                ms_of(b.autocapture - a.autocapture) / s, ms_of(b.provider - a.provider) / s,
                static_cast<double>(b.dirty_insns - a.dirty_insns) / s,
                static_cast<double>(b.dirty_dispatches - a.dirty_dispatches) / s, 0ull, 0ull, 0u,
                0ull, 0ull, 0ull, 0u, 0u, 0u, 0.0, 0.0, 0.0, 0u, 0, 0ull);
    std::fflush(stdout);
}

} // namespace

bool runtime_perf_parse_interval(const char* text, uint32_t* ms) {
    uint64_t v = 0;
    const char* end = nullptr;
    if (!parse_u64(text, &end, &v) || *end) return false;
    *ms = static_cast<uint32_t>(std::clamp<uint64_t>(v, 250, 600000));
    return true;
}

bool runtime_perf_parse_bench(const char* text, uint64_t* start, uint64_t* end) {
    uint64_t a = 0, b = 0;
    const char* p = nullptr;
    if (!parse_u64(text, &p, &a) || *p != ':') return false;
    if (!parse_u64(p + 1, &p, &b) || *p) return false;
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
    if (p.host_end) p.guest += now - p.host_end;
    if (p.bench_active && !p.bench_done) {
        if (frame == p.bench_start) {
            p.bench_snap = snapshot(now, frame);
            p.bench_started = true;
        } else if (frame == p.bench_end && p.bench_started) {
            bench_line(p.bench_snap, snapshot(now, frame));
            p.bench_done = true;
        }
    }
    if (!p.cadence_started) {
        p.cadence_snap = snapshot(now, frame);
        p.cadence_started = true;
    } else if (ms_of(now - p.cadence_snap.time) >= p.interval_ms) {
        const PerfSnapshot cur = snapshot(now, frame);
        cadence_line(p.cadence_snap, cur);
        p.cadence_snap = cur;
    }
}

void runtime_perf_frame_end() {
    if (g_runtime_perf.enabled) g_runtime_perf.host_end = s_counter();
}

bool runtime_perf_enabled() {
    return g_runtime_perf.enabled;
}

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

void runtime_perf_set_clock(uint64_t (*counter)(), uint64_t frequency) {
    s_counter = counter ? counter : sdl_counter;
    s_counter_freq = counter ? frequency : 0;
}

void runtime_perf_reset() {
    g_runtime_perf = RuntimePerfState{};
}
