// Savestate save and load of a whole machine: a compressed image (slot files), a raw image (the
// in-memory snapshots), and loading each back. The budget is one frame, 16 ms; the reference is
// copying the machine's 3.5 MiB of memory once.
#include "bench/ratio.h"
#include "core/dma.h"
#include "core/memory.h"
#include "gpu/gpu.h"
#include "input/sio.h"
#include "media/cdrom.h"
#include "media/mdec.h"
#include "media/spu.h"
#include "state/boot_state.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kFrameMs = 16.0;

// Memory like a game's: stretches of noise (code, compressed assets), of repeated words
// (tables) and of zeros.
void fill_machine(CPUState* cpu) {
    static bool done = false;
    psx_cpu_state_init(cpu);
    cpu->pc = 0x80010000u;
    if (done) return;
    done = true;
    gpu_init();
    dma_init();
    sio_init();
    mdec_init();
    cdrom_init(nullptr);
    spu_init();
    std::mt19937 rng(3);
    auto fill = [&](uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; i += 4096) {
            const size_t len = std::min<size_t>(4096, n - i);
            switch (i / 4096 % 3) {
            case 0:
                for (size_t k = 0; k < len; k++)
                    p[i + k] = uint8_t(rng());
                break;
            case 1:
                for (size_t k = 0; k < len; k++)
                    p[i + k] = uint8_t(k % 16 * 17);
                break;
            default:
                std::memset(p + i, 0, len);
            }
        }
    };
    fill(memory_get_ram_ptr(), 2u << 20);
    fill(reinterpret_cast<uint8_t*>(gpu_get_vram()), 1u << 20);
    fill(spu_get_ram_ptr(), spu_get_ram_bytes());
}

void report(benchmark::State& state, size_t bytes) {
    state.counters["image_bytes"] = double(bytes);
    // Frames of 16 ms one operation takes (wall time): below 1 is within the budget.
    state.counters["frames_per_op"] =
        benchmark::Counter(double(state.iterations()) * kFrameMs / 1000.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void save_bench(benchmark::State& state, bool raw) {
    CPUState cpu;
    fill_machine(&cpu);
    size_t size = 0;
    for (auto _ : state) {
        uint8_t* data = nullptr;
        if (!(raw ? boot_state_save_buffer_raw : boot_state_save_buffer)(&cpu, 1, 2, &data, &size))
            state.SkipWithError("save failed");
        benchmark::DoNotOptimize(data);
        std::free(data);
    }
    report(state, size);
}

void BM_SavestateSaveCompressed(benchmark::State& state) {
    save_bench(state, false);
}
BENCHMARK(BM_SavestateSaveCompressed)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SavestateSaveRaw(benchmark::State& state) {
    save_bench(state, true);
}
BENCHMARK(BM_SavestateSaveRaw)->Unit(benchmark::kMillisecond)->UseRealTime();

void load_bench(benchmark::State& state, bool raw) {
    CPUState cpu;
    fill_machine(&cpu);
    uint8_t* data = nullptr;
    size_t size = 0;
    if (!(raw ? boot_state_save_buffer_raw : boot_state_save_buffer)(&cpu, 1, 2, &data, &size)) {
        state.SkipWithError("save failed");
        return;
    }
    // The loader's timing line goes to standard error on every load; keep it out of the report.
    std::fflush(stderr);
    const int saved = dup(2);
    FILE* null = std::fopen("/dev/null", "w");
    dup2(fileno(null), 2);
    for (auto _ : state)
        if (!boot_state_load_buffer(data, size, 1, 2, &cpu)) state.SkipWithError("load failed");
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::fclose(null);
    std::free(data);
    report(state, size);
}

void BM_SavestateLoadCompressed(benchmark::State& state) {
    load_bench(state, false);
}
BENCHMARK(BM_SavestateLoadCompressed)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SavestateLoadRaw(benchmark::State& state) {
    load_bench(state, true);
}
BENCHMARK(BM_SavestateLoadRaw)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: one copy of RAM, VRAM and sound RAM.
void BM_SavestateMemoryCopy(benchmark::State& state) {
    CPUState cpu;
    fill_machine(&cpu);
    std::vector<uint8_t> copy((2u << 20) + (1u << 20) + spu_get_ram_bytes());
    for (auto _ : state) {
        std::memcpy(copy.data(), memory_get_ram_ptr(), 2u << 20);
        std::memcpy(copy.data() + (2u << 20), gpu_get_vram(), 1u << 20);
        std::memcpy(copy.data() + (3u << 20), spu_get_ram_ptr(), spu_get_ram_bytes());
        benchmark::DoNotOptimize(copy.data());
    }
    report(state, copy.size());
}
BENCHMARK(BM_SavestateMemoryCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

CORVANE_BENCH_RATIO("BM_SavestateSaveCompressed/real_time", "BM_SavestateMemoryCopy/real_time");
CORVANE_BENCH_RATIO("BM_SavestateLoadCompressed/real_time", "BM_SavestateMemoryCopy/real_time");
CORVANE_BENCH_RATIO("BM_SavestateSaveRaw/real_time", "BM_SavestateMemoryCopy/real_time");
CORVANE_BENCH_RATIO("BM_SavestateLoadRaw/real_time", "BM_SavestateMemoryCopy/real_time");

} // namespace
