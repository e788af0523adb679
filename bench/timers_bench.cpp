// Root counters advance event by event: a long advance with no interrupt due costs about as much
// as a one-cycle one, however many ticks it covers.
#include "bench/ratio.h"
#include "core/timers.h"

#include <benchmark/benchmark.h>

namespace {

void BM_timers_advance(benchmark::State& state) {
    timers_init();
    // Free-running counters on the system clock: every cycle is a tick, no interrupt is armed.
    for (uint32_t t = 0; t < 3; t++)
        timers_write(PSX_TIMERS_BASE + 0x10 * t + 4, 0);
    const uint32_t cycles = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        timers_advance(cycles);
        benchmark::ClobberMemory();
    }
    state.counters["cycles_per_call"] = cycles;
}

} // namespace

BENCHMARK(BM_timers_advance)->Arg(1)->Arg(1000000);
CORVANE_BENCH_RATIO("BM_timers_advance/1000000", "BM_timers_advance/1");
