// The devices' catch-up where events come often: a root counter reaching its target every 64
// cycles while the clock moves in 16-cycle folds, so every fourth fold steps the devices to an
// event and asks the queue for the next. `catch_up_run` is the unit a callgrind count toggles on
// (valgrind --tool=callgrind --toggle-collect=*catch_up_run* corvane_bench
//  --benchmark_filter=BM_catchup_timer_events).
#include "core/cpu/cycle_clock.h"
#include "core/io_dispatch.h"
#include "core/machine_reset.h"

#include <benchmark/benchmark.h>

namespace {

constexpr uint32_t kFolds = 4096;

__attribute__((noinline)) void catch_up_run() {
    for (uint32_t i = 0; i < kFolds; ++i)
        psx_advance_cycles(16);
}

void BM_catchup_timer_events(benchmark::State& state) {
    psx_machine_reset();
    // Counter 2 on the system clock, back to 0 at its target, its interrupt repeated.
    mmio_write16(0x1F801128, 64);
    mmio_write16(0x1F801124, 0x0058);
    for (auto _ : state) {
        catch_up_run();
        benchmark::ClobberMemory();
    }
    state.counters["folds_per_run"] = kFolds;
    psx_machine_reset();
}

} // namespace

BENCHMARK(BM_catchup_timer_events)->Unit(benchmark::kMicrosecond);
