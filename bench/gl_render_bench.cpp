// The demo scene (a fill, a CPU texture update, 2000 shaded textured triangles, a few sprites and
// the display read-out) per frame through the OpenGL and the software back end side by side.
// The GL case also reports its work per frame: draw calls, upload flushes and readbacks, counts
// that depend only on the scene, not on the machine.
#include "render/gl_backend.h"
#include "render/gl_renderer.h"
#include "gpu/gr_backend.h"
#include "render/sw_renderer.h"
#include "tests/support/virtual_display.h"

#include "bench/ratio.h"

#include <SDL.h>
#include "bench/demo_scene.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using bench::make_scene;
using bench::Tri;

// A window with a GL pipeline on a private display when none is given; null when GL is missing.
struct GlSession {
    // Filled in only when DISPLAY is unset. It is a member because the window lives on this
    // display, which has to outlast the set-up lambda.
    std::unique_ptr<VirtualDisplay> display;
    SDL_Window* window = nullptr;
    // Turns true only if gl_renderer_init_context returned 1; every earlier exit leaves it false.
    bool ready = false;
};

// Built on the first call and then kept, failures included, so a benchmark function that is
// entered several times neither opens a second window nor retries.
GlSession& gl_session() {
    static GlSession s = [] {
        GlSession g;
        if (!std::getenv("DISPLAY")) {
            g.display = std::make_unique<VirtualDisplay>();
            std::string error;
            if (!g.display->start(&error)) return g;
        }
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return g;
        // SDL reads these attributes when it creates a window, so they have to be set before
        // SDL_CreateWindow.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        g.window =
            SDL_CreateWindow("corvane bench", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!g.window) return g;
        // The GL table is current only while its context is set up; the software table goes back
        // in whether or not that worked.
        gr_set_backend_table(&GL_BACKEND);
        g.ready = gl_renderer_init_context(g.window) == 1;
        gr_set_backend_table(&SW_BACKEND);
        return g;
    }();
    return s;
}

std::vector<uint16_t> s_vram(1024 * 512);
std::vector<uint16_t> s_patch(16 * 16);
std::vector<uint32_t> s_display(320 * 240);

// Expects the wanted back end's table to be current already, and fills s_vram before handing it
// over. Pixel (x, y) is word y * 1024 + x.
void setup_vram() {
    std::fill(s_vram.begin(), s_vram.end(), 0);
    for (int v = 0; v < 64; ++v)
        for (int u = 0; u < 32; ++u)
            s_vram[v * 1024 + 640 + u] = static_cast<uint16_t>(u * 97 + v * 31);
    // The + 1 keeps entry 0 from being zero; the last entry is 255 * 129 + 1 = 32896, which still
    // fits 16 bits.
    for (int i = 0; i < 256; ++i)
        s_vram[480 * 1024 + i] = static_cast<uint16_t>(i * 129 + 1);
    gr_init(s_vram.data());
    gr_set_draw_area(0, 0, 319, 239);
    gr_vram_transfer_in(0, 0, 1024, 512, s_vram.data());
}

// The frame number shifts every word of the patch, so consecutive frames never upload the same
// data: frame 1 starts 1, 32, 63 and frame 2 starts 2, 33, 64.
void draw_frame(const std::vector<Tri>& scene, int frame) {
    gr_fill_rect(0, 0, 320, 240, 0x1084);
    for (size_t i = 0; i < s_patch.size(); ++i)
        s_patch[i] = static_cast<uint16_t>(i * 31 + static_cast<size_t>(frame));
    // Lands on columns 672 to 687, just right of the texture's 640 to 671, so the texture stays as
    // set up.
    gr_vram_transfer_in(672, 0, 16, 16, s_patch.data());
    // The previous frame ended with (1, 1), so this has to be reset before the triangles.
    gr_set_semi_transparency(0, 0);
    gr_set_color_modulation(128, 128, 128, 0);
    for (const Tri& t : scene)
        gr_draw_shaded_textured_triangle(t.x[0], t.y[0], t.u[0], t.v[0], t.c[0], t.x[1], t.y[1],
                                         t.u[1], t.v[1], t.c[1], t.x[2], t.y[2], t.u[2], t.v[2],
                                         t.c[2], 0, 480, 10 | 0x80, 0);
    gr_set_semi_transparency(1, 1);
    // The last sprite starts at 16 + 7 * 36 = 268 and ends before 300, inside the 320-pixel draw
    // area.
    for (int k = 0; k < 8; ++k)
        gr_draw_textured_rect(16 + k * 36, 200, 32, 32, 0, 0, 0, 480, 10 | 0x80);
    gr_render_display(s_display.data(), 320 * 4, 0, 0, 320, 240);
}

void run_demo(benchmark::State& state, const GrBackend* table) {
    gr_set_backend_table(table);
    setup_vram();
    const std::vector<Tri> scene = make_scene(2000);
    // Frame 0 is drawn untimed to take first-use costs. The counts are reset after it, so they
    // cover just the frames that state.iterations() counts.
    draw_frame(scene, 0);
    gl_renderer_counts_reset();
    int frame = 1;
    for (auto _ : state)
        draw_frame(scene, frame++);
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    if (table == &GL_BACKEND) {
        GlRendererCounts c;
        gl_renderer_counts(&c);
        double frames = static_cast<double>(state.iterations());
        state.counters["draw_calls/frame"] = static_cast<double>(c.draw_calls) / frames;
        state.counters["uploads/frame"] = static_cast<double>(c.upload_flushes) / frames;
        state.counters["readbacks/frame"] = static_cast<double>(c.readbacks) / frames;
    }
    gr_set_backend_table(&SW_BACKEND);
    gr_init(nullptr);
}

void BM_DemoFrameOpenGl(benchmark::State& state) {
    if (!gl_session().ready) {
        state.SkipWithError("no OpenGL 3.3 context");
        return;
    }
    run_demo(state, &GL_BACKEND);
}
// Wall time also covers driver work outside this thread. It adds "/real_time" to the name, which
// the ratio below has to spell out.
BENCHMARK(BM_DemoFrameOpenGl)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DemoFrameSoftware(benchmark::State& state) {
    run_demo(state, &SW_BACKEND);
}
BENCHMARK(BM_DemoFrameSoftware)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// A result below 1 means the OpenGL frame is the faster one.
CORVANE_BENCH_RATIO("BM_DemoFrameOpenGl/real_time", "BM_DemoFrameSoftware/real_time");
