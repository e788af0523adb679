// The RAM-code interpreter on compute-bound guest programs, on the decoded-block path and on the
// reference executor in the same run: the CRC-32 test program (a buffer fill, a table build and
// the table-driven CRC) and an LCG xor loop over a 4,096-word buffer that shares pages with its
// code. Reports guest instructions and cycles per host second, how many times faster than the
// console (33,868,800 cycles per second) that is, and the time ratio reference / blocks.
#include "bench/ratio.h"
#include "core/cpu/cpu_state.h"
#include "core/cpu/cycle_clock.h"
#include "core/cpu/dirty_ram_interp.h"
#include "core/cpu/interp_blocks.h"
#include "core/memory.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

constexpr uint32_t kLoad = 0x80100000u; // above the overlay floor: always interpreted
constexpr uint32_t kRet = 0x80000F00u;
constexpr double kConsoleHz = 33868800.0;

std::string load_image(const char* name) {
    std::ifstream in(std::string(CORVANE_BENCH_GUEST_DIR "/") + name + ".bin", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void run_guest(benchmark::State& state, const char* program, bool blocks) {
    const std::string image = load_image(program);
    if (image.empty() || image.size() > PSX_RAM_SIZE - (kLoad & PSX_RAM_MASK)) {
        state.SkipWithError("guest program missing");
        return;
    }
    psx_cycles_reset_for_boot();
    interp_blocks_set_enabled(blocks ? 1 : 0);
    CPUState cpu;
    psx_cpu_state_init(&cpu);
    psx_machine_attach_cpu(&cpu);
    uint64_t cycles = 0, insns = 0;
    for (auto _ : state) {
        // Every iteration starts from the program as built (the LCG pass changes its buffer);
        // the copy goes around the bus, so decoded blocks stay.
        state.PauseTiming();
        std::memcpy(ram + (kLoad & PSX_RAM_MASK), image.data(), image.size());
        state.ResumeTiming();
        cpu.gpr[29] = 0x801FFF00u;
        cpu.gpr[31] = kRet;
        const uint64_t c0 = psx_get_cycle_count(), i0 = g_dirty_ram_insns_run;
        uint32_t target = kLoad;
        while (dirty_ram_dispatch(&cpu, target, kRet) && cpu.pc != kRet && cpu.pc != 0)
            target = cpu.pc;
        cycles += psx_get_cycle_count() - c0;
        insns += g_dirty_ram_insns_run - i0;
        benchmark::DoNotOptimize(cpu.gpr[2]);
    }
    psx_machine_attach_cpu(nullptr);
    interp_blocks_set_enabled(1);
    state.counters["guest_cycles_per_s"] =
        benchmark::Counter(double(cycles), benchmark::Counter::kIsRate);
    state.counters["guest_insns_per_s"] =
        benchmark::Counter(double(insns), benchmark::Counter::kIsRate);
    state.counters["x_real_time"] =
        benchmark::Counter(double(cycles) / kConsoleHz, benchmark::Counter::kIsRate);
}

void BM_interp_crc_blocks(benchmark::State& state) {
    run_guest(state, "bench_interp_crc", true);
}
void BM_interp_crc_reference(benchmark::State& state) {
    run_guest(state, "bench_interp_crc", false);
}
void BM_interp_lcg_blocks(benchmark::State& state) {
    run_guest(state, "bench_interp_lcg", true);
}
void BM_interp_lcg_reference(benchmark::State& state) {
    run_guest(state, "bench_interp_lcg", false);
}

} // namespace

BENCHMARK(BM_interp_crc_blocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_interp_crc_reference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_interp_lcg_blocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_interp_lcg_reference)->Unit(benchmark::kMillisecond);
// The same guest work per iteration on both paths: the time ratio is the speed-up.
CORVANE_BENCH_RATIO("BM_interp_crc_reference", "BM_interp_crc_blocks");
CORVANE_BENCH_RATIO("BM_interp_lcg_reference", "BM_interp_lcg_blocks");
