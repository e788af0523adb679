// One dispatch over a table of 4,000 rows: the binary search alone, and the whole trip through
// the dispatcher (trace hook, lookup, call of an empty function, the end of the level).
#include "core/cpu/cycle_clock.h"
#include "core/cpu/dispatcher.h"

#include <benchmark/benchmark.h>
#include <random>
#include <vector>

namespace {

constexpr uint32_t kRows = 4000;

void empty_function(CPUState*) {}

struct Table {
    std::vector<PsxDispatchEntry> rows;
    std::vector<uint32_t> targets; // the keys in a random order, in KSEG0 form
    PsxDispatchUnit unit{};
};

const Table& table() {
    static const Table s_table = [] {
        Table t;
        for (uint32_t i = 0; i < kRows; ++i)
            t.rows.push_back({0x1FC00000u + 8 * i, empty_function});
        for (uint32_t i = 0; i < kRows; ++i)
            t.targets.push_back(0x80000000u | uint32_t(t.rows[i].key));
        std::shuffle(t.targets.begin(), t.targets.end(), std::mt19937(5));
        t.unit = {t.rows.data(), kRows, 0, 0, 0, 0, 0, 0, 1, 0};
        return t;
    }();
    return s_table;
}

void BM_dispatch_lookup_4000(benchmark::State& state) {
    const Table& t = table();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(psx_dispatch_lookup(&t.unit, t.targets[i] & PSX_PHYS_MASK));
        i = i + 1 == kRows ? 0 : i + 1;
    }
}

void BM_dispatch_4000(benchmark::State& state) {
    const Table& t = table();
    CPUState cpu{};
    size_t i = 0;
    for (auto _ : state) {
        psx_dispatch_impl(&t.unit, &cpu, t.targets[i], 0);
        i = i + 1 == kRows ? 0 : i + 1;
    }
    benchmark::DoNotOptimize(cpu.pc);
}

} // namespace

BENCHMARK(BM_dispatch_lookup_4000);
BENCHMARK(BM_dispatch_4000);
