// A windowed frame of the sprite-heavy scene (bench/sprite_scene.h) through each presenter a
// session can have, in a real window of a virtual display (Xvfb, Mesa's software GL): the software
// rasterizer drawing into VRAM and SDL's 2-D renderer presenting it, and the OpenGL back end
// drawing and presenting from its own VRAM. The window is opened by the session's own set-up
// (host_window_setup) and each frame goes through present_guest_frame, as a vertical blank
// presents it. Reported per case: frames per host CPU second of this process, all threads
// (the GL driver's workers too) ("frames_per_cpu_s"), the CPU that makes at 60 frames a second
// ("cpu_at_60fps"), the share of it spent presenting ("present_share"), and the X server's CPU at
// 60 frames a second when the bench started the server ("server_cpu_at_60fps"). Skipped when no
// display can be had.
#include "frontend/frame_present.h"
#include "frontend/present_backend.h"
#include "gpu/gpu.h"
#include "gpu/gr_backend.h"
#include "tests/support/session_window.h"
#include "tests/support/virtual_display.h"

#include "bench/cpu_time.h"
#include "bench/sprite_scene.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

using bench::process_cpu_seconds;

// The display every case shares, started once when none is given; null when none can be had.
struct SharedDisplay {
    std::unique_ptr<VirtualDisplay> server;
    bool ready = false;
};

SharedDisplay& shared_display() {
    static SharedDisplay d = [] {
        SharedDisplay s;
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (!std::getenv("DISPLAY")) {
            s.server = std::make_unique<VirtualDisplay>();
            std::string why;
            if (!s.server->start(&why, "1280x1024x24")) return s;
            setenv("SDL_VIDEODRIVER", "x11", 1);
        }
        s.ready = true;
        return s;
    }();
    return d;
}

// The X server's CPU seconds so far (user and system); 0 when the bench did not start it.
double server_cpu_seconds() {
    const SharedDisplay& d = shared_display();
    if (!d.server || d.server->pid() <= 0) return 0;
    const std::string path = "/proc/" + std::to_string(d.server->pid()) + "/stat";
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return 0;
    char buf[1024] = {};
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    // Fields after the command's closing parenthesis; utime and stime are the 14th and 15th.
    const char* p = std::strrchr(buf, ')');
    unsigned long ut = 0, st = 0;
    if (!p ||
        std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &ut, &st) != 2)
        return 0;
    return double(ut + st) / double(sysconf(_SC_CLK_TCK));
}

// A 640 x 480 display at VRAM (0, 0): 640 dots of 4 cycles, 240 lines interlaced.
void show_640x480() {
    gpu_write_gp1(0x08000027u);
    gpu_write_gp1(0x06000000u | (0xC60u << 12) | 0x260u);
    gpu_write_gp1(0x07000000u | (256u << 10) | 16u);
    gpu_write_gp1(0x05000000u);
    gpu_write_gp1(0x03000000u);
}

void draw_scene() {
    gr_set_semi_transparency(0, 0);
    gr_fill_rect(0, 0, bench::kSceneW, bench::kSceneH, 0x2108);
    for (const bench::Sprite& s : bench::sprite_scene()) {
        gr_set_color_modulation(int(s.color & 0xFF), int(s.color >> 8 & 0xFF),
                                int(s.color >> 16 & 0xFF), 0);
        gr_set_semi_transparency(s.semi, 1);
        gr_draw_textured_rect(s.x, s.y, 16, 16, s.u, s.v, 0, s.clut_y, s.page);
    }
}

// The session's window and presenter for back end `renderer` (0 software, 1 OpenGL) at a
// window `width` wide, linear filtering on (the default); false (with the case skipped) when it
// cannot be opened.
bool open_window(benchmark::State& state, int renderer, int width) {
    if (!shared_display().ready) {
        state.SkipWithError("no display");
        return false;
    }
    if (session_window_open(renderer, width, "corvane present bench", true) != 0 ||
        std::string(present_backend().name) != (renderer ? "opengl" : "software")) {
        state.SkipWithError(renderer ? "no OpenGL 3.3 presenter" : "no SDL presenter");
        return false;
    }
    gr_vram_transfer_in(0, 0, 1024, 512, bench::sprite_scene_vram().data());
    gr_set_draw_area(0, 0, bench::kSceneW - 1, bench::kSceneH - 1);
    show_640x480();
    GPUDisplayInfo info{};
    gpu_get_display_info(&info);
    if (info.width != bench::kSceneW || info.height != bench::kSceneH) {
        state.SkipWithError("the display is not 640 x 480");
        return false;
    }
    return true;
}

void run_frames(benchmark::State& state, int renderer) {
    const bool opened = open_window(state, renderer, int(state.range(0)));
    if (opened) {
        for (int i = 0; i < 10; ++i) { // the first frames set up textures and shaders
            draw_scene();
            present_guest_frame();
        }
        double present_cpu = 0;
        const double c0 = process_cpu_seconds(), s0 = server_cpu_seconds();
        for (auto _ : state) {
            draw_scene();
            const double p0 = process_cpu_seconds();
            present_guest_frame();
            present_cpu += process_cpu_seconds() - p0;
        }
        const double cpu = process_cpu_seconds() - c0, server = server_cpu_seconds() - s0;
        const double frames = double(state.iterations());
        state.counters["frames_per_cpu_s"] = cpu > 0 ? frames / cpu : 0;
        state.counters["cpu_at_60fps"] = 60.0 * cpu / frames;
        state.counters["present_share"] = cpu > 0 ? present_cpu / cpu : 0;
        if (shared_display().server) state.counters["server_cpu_at_60fps"] = 60.0 * server / frames;
    }
    session_window_close();
}

// Into a 640 x 480 window, and into 1280 x 960.
void BM_SpritePresentSoftwareSdl(benchmark::State& state) {
    run_frames(state, 0);
}
BENCHMARK(BM_SpritePresentSoftwareSdl)
    ->Arg(640)
    ->Arg(1280)
    ->Iterations(300)
    ->Unit(benchmark::kMillisecond);

// Fewer frames: each costs tens of milliseconds in Mesa's software rasterizer.
void BM_SpritePresentOpenGl(benchmark::State& state) {
    run_frames(state, 1);
}
BENCHMARK(BM_SpritePresentOpenGl)
    ->Arg(640)
    ->Arg(1280)
    ->Iterations(60)
    ->Unit(benchmark::kMillisecond);

} // namespace
