// The SPU mixer: one second of output (44,100 frames) with all 24 voices sounding looped ADPCM at
// different pitches, with envelopes, sweeps and the reverb on; `x_realtime` is seconds of audio
// rendered per host second (the aim is at least 100 on one core). The same mix again with the
// IRQ address watch on (at an address nothing reaches), which keeps the mixer frame by frame:
// the reference for the voice-by-voice mix, in the same run.
#include "bench/ratio.h"
#include "media/spu.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr int kFramesPerSecond = 44100;

void program_spu() {
    spu_shadow_set_enabled(0);
    spu_init();
    uint8_t* ram = spu_get_ram();
    for (int k = 0; k < 64; ++k) {
        uint8_t* b = ram + 0x1000 + 16 * k;
        b[0] = uint8_t(0x10 * (k % 5) + 4 + k % 7);
        b[1] = k == 0 ? 0x04 : k == 63 ? 0x03 : 0x00;
        for (int i = 2; i < 16; ++i)
            b[i] = uint8_t(i * 29 + k * 13);
    }
    auto w = [](uint32_t a, uint32_t v) { spu_write(a, v); };
    w(0x1F801D80, 0x3FFF);
    w(0x1F801D82, 0x3FFF);
    // A hall-like reverb in the upper quarter of sound RAM.
    const uint16_t rev[32] = {0x00E3, 0x00A9, 0x6F60, 0x4FA8, 0xBCE0, 0x4510, 0xBEF0, 0xB4C0,
                              0x5280, 0x4EC0, 0x0904, 0x076B, 0x0824, 0x065F, 0x07A2, 0x0616,
                              0x076C, 0x05ED, 0x05EC, 0x042E, 0x050F, 0x0305, 0x0462, 0x02B7,
                              0x042F, 0x0265, 0x0264, 0x01B2, 0x0100, 0x0080, 0x8000, 0x8000};
    for (uint32_t k = 0; k < 32; ++k)
        w(0x1F801DC0 + 2 * k, rev[k]);
    w(0x1F801DA2, 0xC000);
    w(0x1F801D84, 0x2000);
    w(0x1F801D86, 0x2000);
    w(0x1F801D98, 0xFFFF);
    w(0x1F801D9A, 0x00FF);
    for (uint32_t v = 0; v < SPU_VOICES; ++v) {
        const uint32_t base = 0x1F801C00 + 16 * v;
        w(base + 0x0, v % 4 == 0 ? 0xC00A : 0x1000 + 0x80 * v);
        w(base + 0x2, 0x1800);
        w(base + 0x4, 0x0600 + 0x1C3 * v);
        w(base + 0x6, 0x1000 / 8);
        w(base + 0x8, 0x80FF);
        w(base + 0xA, 0x1FC0 | v % 32);
    }
    w(0x1F801DAA, 0xC080);
    w(0x1F801D88, 0xFFFF);
    w(0x1F801D8A, 0x00FF);
}

void render_bench(benchmark::State& state, bool frame_by_frame) {
    program_spu();
    if (frame_by_frame) {
        spu_write(0x1F801DA4, 0x50000 / 8);
        spu_write(0x1F801DAA, 0xC0C0);
    }
    std::vector<int16_t> out(2 * 2048);
    for (auto _ : state) {
        // The frontend's pump asks in calls of at most 2,048 frames.
        for (int done = 0; done < kFramesPerSecond;) {
            const int n = kFramesPerSecond - done < 2048 ? kFramesPerSecond - done : 2048;
            spu_render(out.data(), n);
            done += n;
        }
        benchmark::DoNotOptimize(out.data());
    }
    SpuDebugInfo d;
    spu_debug_info(&d);
    if (d.active_mask != 0xFFFFFF) state.SkipWithError("not every voice kept sounding");
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_spu_render_24_voices_reverb(benchmark::State& state) {
    render_bench(state, false);
}
BENCHMARK(BM_spu_render_24_voices_reverb)->Unit(benchmark::kMillisecond);

void BM_spu_render_frame_by_frame(benchmark::State& state) {
    render_bench(state, true);
}
BENCHMARK(BM_spu_render_frame_by_frame)->Unit(benchmark::kMillisecond);

CORVANE_BENCH_RATIO("BM_spu_render_24_voices_reverb", "BM_spu_render_frame_by_frame");

} // namespace
