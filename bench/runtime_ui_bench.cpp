// One draw of the in-game settings overlay's software renderer on a 640 x 480 and a
// 1920 x 1080 frame, beside a memcpy of a frame of the same size.
#include "bench/ratio.h"
#include "launcher/runtime_ui.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// Answers every query with the item's own minimum, so the values drawn depend on no real settings.
int get_value(void*, const RecompRuntimeUiItem* item, int* out) {
    *out = item->min;
    return 1;
}

// An open overlay of the standard settings, inside its first section.
RecompRuntimeUi* overlay() {
    // Built on the first call and then shared by both frame sizes; it is never destroyed, so the
    // pointer stays valid for the whole run.
    static RecompRuntimeUi* s_ui = [] {
        RecompRuntimeUiStandardDesc d{};
        d.base.title = "Settings";
        d.base.subtitle = "corvane";
        d.base.get_value = get_value;
        d.base.system_code = "psx";
        d.standard_mask = 0x1FFFF;
        d.view_mode_options = 0x6;
        RecompRuntimeUi* ui = recomp_runtime_ui_create_standard(&d);
        recomp_runtime_ui_open(ui);
        recomp_runtime_ui_enter_section(ui, 0);
        return ui;
    }();
    return s_ui;
}

std::vector<uint32_t> frame(int w, int h) {
    std::vector<uint32_t> px(size_t(w) * h);
    // The multiplier scatters the index over the colour bits and the OR forces the top byte to FF:
    // pixel 1 gives 0xFF9E3779.
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
    return px;
}

void BM_runtime_ui_draw(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    std::vector<uint32_t> px = frame(w, h);
    RecompRuntimeUi* ui = overlay();
    for (auto _ : state) {
        // The last argument is the row pitch in bytes. The frame is not refilled between
        // iterations, so each later draw lands on the previous one's output.
        recomp_runtime_ui_render_argb8888(ui, px.data(), w, h, w * 4);
        benchmark::DoNotOptimize(px.data());
        benchmark::ClobberMemory();
    }
}

void BM_frame_memcpy(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const std::vector<uint32_t> src = frame(w, h);
    std::vector<uint32_t> dst(src.size());
    for (auto _ : state) {
        // Four bytes a pixel, so 640 x 480 copies 1,228,800 bytes.
        std::memcpy(dst.data(), src.data(), src.size() * 4);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(BM_runtime_ui_draw)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_frame_memcpy)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
// The names must carry the size suffix that Args appends to each benchmark's name.
CORVANE_BENCH_RATIO("BM_runtime_ui_draw/640/480", "BM_frame_memcpy/640/480");
CORVANE_BENCH_RATIO("BM_runtime_ui_draw/1920/1080", "BM_frame_memcpy/1920/1080");
