// A windowed frame of a sprite-heavy 2-D scene through the software renderer: 1,000 textured
// 16x16 sprites (4-bit and 8-bit pages, some modulated, some semi-transparent) over a 640x480
// frame buffer, as a game's GP0 stream draws them. Measured in parts and whole, each as frames
// per host CPU second ("frames_per_cpu_s"): the drawing; the CPU frame the software presenter
// uploads (the display's 15-bit pixels made 32-bit); and the whole frame with the rewind
// capture a session takes every 15 frames (with the page faults it costs per frame). The
// presenters' upload and drawing into a window are measured by
// bench/window/sprite_present_bench.cpp.
#include "core/cpu/cpu_state.h"
#include "gpu/gpu.h"
#include "render/gr_select.h"
#include "render/sw_renderer.h"
#include "state/rewind.h"
#include "state/state_polls.h"

#include "bench/cpu_time.h"
#include "bench/sprite_scene.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using bench::kSceneH;
using bench::kSceneW;
using bench::Sprite;
constexpr int kW = kSceneW, kH = kSceneH;

using bench::minor_faults;
using bench::process_cpu_seconds;
using bench::sprite_scene;
using bench::sprite_scene_vram;

void start_renderer() {
    gr_backends_install();
    gr_set_backend(0);
    sw_renderer_set_scale(1);
    sw_renderer_init(sprite_scene_vram().data());
    sw_set_draw_area(0, 0, kW - 1, kH - 1);
}

void draw_scene() {
    sw_set_semi_transparency(0, 0);
    sw_fill_rect(0, 0, kW, kH, 0x2108);
    for (const Sprite& s : sprite_scene()) {
        sw_set_color_modulation(int(s.color & 0xFF), int(s.color >> 8 & 0xFF),
                                int(s.color >> 16 & 0xFF), 0);
        sw_set_semi_transparency(s.semi, 1);
        sw_draw_textured_rect(s.x, s.y, 16, 16, s.u, s.v, 0, s.clut_y, s.page);
    }
}

// The software presenter's CPU frame of the 640x480 display.
void present_frame(std::vector<uint32_t>& frame) {
    GPUDisplayInfo info{};
    info.width = kW;
    info.height = kH;
    gpu_display_frame_argb(&info, frame.data(), kW, kH);
}

void report(benchmark::State& state, double cpu, long faults) {
    state.counters["frames_per_cpu_s"] = cpu > 0 ? double(state.iterations()) / cpu : 0;
    state.counters["faults_per_frame"] = double(faults) / double(state.iterations());
}

void BM_SpriteFrameDraw(benchmark::State& state) {
    start_renderer();
    const double c0 = process_cpu_seconds();
    const long f0 = minor_faults();
    for (auto _ : state) {
        draw_scene();
        benchmark::DoNotOptimize(sprite_scene_vram().data());
    }
    report(state, process_cpu_seconds() - c0, minor_faults() - f0);
    sw_renderer_init(nullptr);
}
BENCHMARK(BM_SpriteFrameDraw)->Unit(benchmark::kMillisecond);

void BM_SpriteFramePresentCpu(benchmark::State& state) {
    start_renderer();
    draw_scene();
    std::vector<uint32_t> frame(size_t(kW) * kH);
    const double c0 = process_cpu_seconds();
    const long f0 = minor_faults();
    for (auto _ : state) {
        present_frame(frame);
        benchmark::DoNotOptimize(frame.data());
    }
    report(state, process_cpu_seconds() - c0, minor_faults() - f0);
    sw_renderer_init(nullptr);
}
BENCHMARK(BM_SpriteFramePresentCpu)->Unit(benchmark::kMillisecond);

// Drawing, the CPU frame, and rewind at its default interval (a capture every 15 frames into a
// ring already full, as in a long session).
void BM_SpriteFrameWhole(benchmark::State& state) {
    for (const char* name :
         {"PSX_REWIND", "PSX_REWIND_INTERVAL", "PSX_REWIND_FMV_INTERVAL", "PSX_REWIND_DEPTH"})
        unsetenv(name);
    CPUState cpu;
    psx_cpu_state_init(&cpu);
    cpu.pc = 0x80010000u;
    gpu_init();
    start_renderer();
    psx_rewind_reset();
    psx_rewind_set_interval(15);
    if (!psx_rewind_configure(0x1234u, 0x80010000u)) return state.SkipWithError("rewind off");
    for (uint32_t i = 0; i < psx_rewind_depth() * 15 + 15; ++i) {
        psx_rewind_note_frame();
        psx_rewind_poll(&cpu, cpu.pc);
    }
    std::vector<uint32_t> frame(size_t(kW) * kH);
    const double c0 = process_cpu_seconds();
    const long f0 = minor_faults();
    for (auto _ : state) {
        draw_scene();
        present_frame(frame);
        psx_rewind_note_frame();
        psx_rewind_poll(&cpu, cpu.pc);
        benchmark::DoNotOptimize(frame.data());
    }
    report(state, process_cpu_seconds() - c0, minor_faults() - f0);
    psx_rewind_reset();
    sw_renderer_init(nullptr);
}
BENCHMARK(BM_SpriteFrameWhole)->Unit(benchmark::kMillisecond)->Iterations(600);

} // namespace
