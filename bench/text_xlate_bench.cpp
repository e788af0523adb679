// The translation hook as every dispatch calls it, beside the dispatch itself: with translation
// and capture off it must cost next to nothing; on, each argument that looks like text is
// copied, hashed and looked up.
#include "core/cpu/cpu_state.h"
#include "core/memory.h"
#include "mods/dispatch_hooks.h"
#include "mods/text_xlate_state.h"
#include "ratio.h"

#include <benchmark/benchmark.h>
#include <cstring>

namespace {

void set_up(bool on) {
    text_xlate::reset();
    std::memcpy(ram + 0x100000, "HELLO WORLD, A LINE OF TEXT", 28);
    std::memcpy(ram + 0x100100, "Hello", 6);
    text_xlate::State& s = text_xlate::state();
    {
        std::lock_guard<std::mutex> lock(s.mtx);
        s.table[text_xlate::source_hash(ram + 0x100100, 5)].push_back(
            text_xlate::TableEntry{{'H', 'e', 'l', 'l', 'o'}, "Bonjour", 1});
    }
    s.capture_on = on;
    s.apply_armed = on;
}

// A call whose arguments are a string the table lacks, a number, a null and an I/O address.
CPUState arguments() {
    CPUState cpu{};
    cpu.gpr[4] = 0x80100000;
    cpu.gpr[5] = 0x00000003;
    cpu.gpr[6] = 0;
    cpu.gpr[7] = 0x1F801810;
    cpu.gpr[29] = 0x801FFF00;
    return cpu;
}

void run(benchmark::State& state, bool on) {
    set_up(on);
    CPUState cpu = arguments();
    for (auto _ : state) {
        text_xlate_on_dispatch(&cpu, 0x80012345);
        benchmark::DoNotOptimize(cpu.gpr[4]);
    }
    text_xlate::reset();
}

void BM_xlate_hook_off(benchmark::State& state) {
    run(state, false);
}

void BM_xlate_hook_on(benchmark::State& state) {
    run(state, true);
}

// A string the table translates: written below the stack and the argument moved there.
void BM_xlate_hook_on_replacing(benchmark::State& state) {
    set_up(true);
    CPUState cpu = arguments();
    for (auto _ : state) {
        cpu.gpr[5] = 0x80100100;
        for (auto& r : text_xlate::state().scratch_ring)
            r.store(0, std::memory_order_relaxed);
        text_xlate_on_dispatch(&cpu, 0x80012345);
        benchmark::DoNotOptimize(cpu.gpr[5]);
    }
    text_xlate::reset();
}

} // namespace

BENCHMARK(BM_xlate_hook_off);
BENCHMARK(BM_xlate_hook_on);
BENCHMARK(BM_xlate_hook_on_replacing);
CORVANE_BENCH_RATIO("BM_xlate_hook_off", "BM_dispatch_4000");
CORVANE_BENCH_RATIO("BM_xlate_hook_on", "BM_dispatch_4000");
CORVANE_BENCH_RATIO("BM_xlate_hook_on_replacing", "BM_dispatch_4000");
