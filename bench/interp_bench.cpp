// The RAM-code interpreter on a compute-bound guest program (the CRC-32 test program: a buffer
// fill, a table build and the table-driven CRC): guest cycles per host second, and how many times
// faster than the console (33,868,800 cycles per second) that is.
#include "core/cpu_state.h"
#include "core/cycle_clock.h"
#include "core/dirty_ram_interp.h"
#include "core/memory.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

constexpr uint32_t kLoad = 0x80100000u; // above the overlay floor: always interpreted
constexpr uint32_t kRet = 0x80000F00u;
constexpr double kConsoleHz = 33868800.0;

bool load_program() {
    std::ifstream in(CORVANE_BENCH_GUEST_DIR "/bench_interp_crc.bin", std::ios::binary);
    const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (image.empty() || image.size() > PSX_RAM_SIZE - (kLoad & PSX_RAM_MASK)) return false;
    std::memcpy(ram + (kLoad & PSX_RAM_MASK), image.data(), image.size());
    return true;
}

void BM_interp_guest_crc(benchmark::State& state) {
    if (!load_program()) {
        state.SkipWithError("guest program bench_interp_crc.bin missing");
        return;
    }
    psx_cycles_reset_for_boot();
    CPUState cpu;
    psx_cpu_state_init(&cpu);
    psx_machine_attach_cpu(&cpu);
    uint64_t cycles = 0, insns = 0;
    for (auto _ : state) {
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
    state.counters["guest_cycles_per_s"] =
        benchmark::Counter(double(cycles), benchmark::Counter::kIsRate);
    state.counters["guest_insns_per_s"] =
        benchmark::Counter(double(insns), benchmark::Counter::kIsRate);
    state.counters["x_real_time"] =
        benchmark::Counter(double(cycles) / kConsoleHz, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_interp_guest_crc)->Unit(benchmark::kMillisecond);
