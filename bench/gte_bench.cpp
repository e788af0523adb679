// RTPT commands per host second, plain and with precise-vertex tracking and geometry correction
// on. The console manages about 1.5 million RTPT per second.
#include "core/cpu/cpu_state.h"
#include "core/cpu/gte/gte.h"
#include "core/cpu/gte/gte_side_controls.h"
#include "gpu/pgxp.h"

#include <benchmark/benchmark.h>

namespace {

constexpr double kConsoleRtptPerSecond = 1.5e6;

// Starts from a cleared CPU state, so nothing from an earlier benchmark carries over.
void load_scene(CPUState& cpu) {
    cpu = CPUState{};
    // The rotation matrix, two signed 16-bit entries to a register with 0x1000 as 1.0, so 0x0F80
    // is about 0.97. The fifth register holds the last entry alone.
    const uint32_t rt[5] = {0x00000F80, 0x01000000, 0xFF000F80, 0x00000100, 0x0F80};
    for (uint32_t i = 0; i < 5; ++i)
        gte_write_ctrl(&cpu, i, rt[i]);
    gte_write_ctrl(&cpu, 5, 10);
    gte_write_ctrl(&cpu, 6, static_cast<uint32_t>(-20));
    gte_write_ctrl(&cpu, 7, 0x300);
    // Screen offsets are 16.16 fixed point: 160 and 120 put the centre in the middle of a 320 x
    // 240 picture.
    gte_write_ctrl(&cpu, 24, 160u << 16);
    gte_write_ctrl(&cpu, 25, 120u << 16);
    gte_write_ctrl(&cpu, 26, 0x140);
    gte_write_ctrl(&cpu, 27, static_cast<uint32_t>(-0x80));
    gte_write_ctrl(&cpu, 28, 0x1000000);
    // Two words per vertex, Y above X and then Z: 0xFFC00030 with 0x80 is (48, -64, 128).
    const uint32_t v[6] = {0x00400020, 0x40, 0xFFC00030, 0x80, 0x0010FFD0, 0x120};
    for (uint32_t i = 0; i < 6; ++i)
        gte_write_data(&cpu, i, v[i]);
}

void run_rtpt(benchmark::State& state) {
    CPUState cpu;
    load_scene(cpu);
    for (auto _ : state) {
        gte_execute(&cpu, 0x00080030); // RTPT, sf
        cpu.gte_ready_cycle = 0;       // the guest's own instructions would cover the latency
        // Register 14 holds the third projected point; using it keeps the result alive.
        benchmark::DoNotOptimize(cpu.cop2_data[14]);
    }
    state.counters["rtpt_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["x_console"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / kConsoleRtptPerSecond,
                           benchmark::Counter::kIsRate);
}

void BM_gte_rtpt(benchmark::State& state) {
    run_rtpt(state);
}

// Both modes go on before run_rtpt loads the vertices, and off again afterwards so later
// benchmarks run plain.
void BM_gte_rtpt_precise(benchmark::State& state) {
    pgxp_set_enabled(1);
    gte_geometry_correction_set(1);
    run_rtpt(state);
    gte_geometry_correction_set(0);
    pgxp_set_enabled(0);
}

void BM_gte_vertex_round_trip(benchmark::State& state) {
    // What guest code does per triangle: three MTC2 pairs, RTPT, three MFC2 of the results.
    CPUState cpu;
    load_scene(cpu);
    uint32_t sum = 0;
    for (auto _ : state) {
        // Writes back the values already held, so the transfers are paid for while the input stays
        // the same.
        for (uint32_t i = 0; i < 6; ++i)
            gte_write_data(&cpu, i, cpu.cop2_data[i]);
        gte_execute(&cpu, 0x00080030);
        cpu.gte_ready_cycle = 0;
        sum += gte_read_data(&cpu, 12) + gte_read_data(&cpu, 13) + gte_read_data(&cpu, 14);
    }
    benchmark::DoNotOptimize(sum);
    // Counts one RTPT per iteration, so the register moves lower this figure against the plain
    // case.
    state.counters["x_console"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / kConsoleRtptPerSecond,
                           benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_gte_rtpt);
BENCHMARK(BM_gte_rtpt_precise);
BENCHMARK(BM_gte_vertex_round_trip);
