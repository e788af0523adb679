// One frame's worth of textured, Gouraud-shaded triangles through the software rasterizer at
// native 320x240, reported as frames per second on one core.
#include "render/sw_renderer.h"

#include "bench/demo_scene.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using bench::make_scene;
using bench::Tri;

void setup_vram(std::vector<uint16_t>& vram) {
    vram.assign(1024 * 512, 0);
    sw_renderer_set_scale(1);
    sw_renderer_init(vram.data());
    sw_set_draw_area(0, 0, 319, 239);
    // 8-bit texture page at x 640 with its palette on row 480.
    for (int v = 0; v < 64; ++v)
        for (int u = 0; u < 32; ++u)
            vram[v * 1024 + 640 + u] = static_cast<uint16_t>(u * 97 + v * 31);
    for (int i = 0; i < 256; ++i)
        vram[480 * 1024 + i] = static_cast<uint16_t>(i * 129 + 1);
}

void BM_SwShadedTexturedFrame(benchmark::State& state) {
    std::vector<uint16_t> vram;
    setup_vram(vram);
    const std::vector<Tri> scene = make_scene(static_cast<int>(state.range(0)));
    const int texpage = 10 | 0x80; // page x 640, 8-bit
    for (auto _ : state) {
        sw_fill_rect(0, 0, 320, 240, 0);
        for (const Tri& t : scene)
            sw_draw_shaded_textured_triangle(t.x[0], t.y[0], t.u[0], t.v[0], t.c[0], t.x[1], t.y[1],
                                             t.u[1], t.v[1], t.c[1], t.x[2], t.y[2], t.u[2], t.v[2],
                                             t.c[2], 0, 480, texpage, 0);
        benchmark::DoNotOptimize(vram.data());
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    sw_renderer_init(nullptr);
}
BENCHMARK(BM_SwShadedTexturedFrame)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

void BM_SwShadedTexturedFrameFiltered(benchmark::State& state) {
    std::vector<uint16_t> vram;
    setup_vram(vram);
    sw_set_texture_filter(1);
    const std::vector<Tri> scene = make_scene(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        sw_fill_rect(0, 0, 320, 240, 0);
        for (const Tri& t : scene)
            sw_draw_shaded_textured_triangle(t.x[0], t.y[0], t.u[0], t.v[0], t.c[0], t.x[1], t.y[1],
                                             t.u[1], t.v[1], t.c[1], t.x[2], t.y[2], t.u[2], t.v[2],
                                             t.c[2], 0, 480, 10 | 0x80, 0);
        benchmark::DoNotOptimize(vram.data());
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    sw_set_texture_filter(0);
    sw_renderer_init(nullptr);
}
BENCHMARK(BM_SwShadedTexturedFrameFiltered)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace
