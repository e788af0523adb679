// The large test ROM's LCG compute loop (an LCG xor pass over a 4,096-word buffer, eight times,
// then a weighted sum) run natively through the unit the generator made of the ROM and by the
// RAM-code interpreter, in the same run, each call through the dispatcher as the runtime makes
// it: natively while kernel bless lets the loop's low-RAM copy run; on the interpreter's
// decoded-block path as code without a native function (a copy of the loop above the overlay
// floor); and on its low-RAM path, as the runtime runs the loop itself once kernel bless refuses
// it. Every iteration starts from the state the boot left, so all do the same guest work; the
// set-up checks once that a call ends in the same RAM, registers and cycle count on every path.
// Reports guest cycles per host second, as multiples of the console's 33,868,800 Hz too, and the
// time ratio of each interpreter path to the native one.
#include "bench/ratio.h"
#include "tests/generated/bigbios/bigbios_machine.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace {

constexpr double kConsoleHz = 33868800.0;

std::string image() {
    return bigbios_image_path(CORVANE_BENCH_GUEST_DIR);
}

bool same_end(const BigBiosLcgCall& a, const BigBiosLcgCall& b) {
    return a.ram == b.ram && std::memcmp(a.cpu.gpr, b.cpu.gpr, sizeof a.cpu.gpr) == 0 &&
           a.cpu.hi == b.cpu.hi && a.cpu.lo == b.cpu.lo && a.cycles == b.cycles;
}

// Null when one call ends alike on every path, each path where it should run; else why not.
const char* paths_disagree() {
    static const char* const verdict = []() -> const char* {
        const BigBiosLcgCall native = bigbios_lcg_call_once(BigBiosLcgPath::kNative, image());
        const BigBiosLcgCall blocks =
            bigbios_lcg_call_once(BigBiosLcgPath::kInterpretedBlocks, image());
        const BigBiosLcgCall low_ram =
            bigbios_lcg_call_once(BigBiosLcgPath::kInterpretedLowRam, image());
        if (!native.ran || !blocks.ran || !low_ram.ran)
            return "large test ROM missing or its unit unusable";
        if (native.interpreted != 0 || native.native_hits == 0) return "the native call was not";
        if (blocks.native_hits != 0 || low_ram.native_hits != 0 || blocks.interpreted == 0 ||
            low_ram.interpreted == 0)
            return "an interpreted call ran native code";
        if (!same_end(native, blocks) || !same_end(native, low_ram))
            return "native and interpreted calls end in different RAM, registers or cycles";
        return nullptr;
    }();
    return verdict;
}

void run_lcg(benchmark::State& state, BigBiosLcgPath path) {
    if (const char* why = paths_disagree()) {
        state.SkipWithError(why);
        return;
    }
    BigBiosLcgMachine m;
    if (!m.boot(path, image())) {
        m.finish();
        state.SkipWithError("large test ROM missing or its unit unusable");
        return;
    }
    uint64_t cycles = 0;
    for (auto _ : state) {
        state.PauseTiming();
        m.restore();
        state.ResumeTiming();
        cycles += m.call();
        benchmark::DoNotOptimize(m.cpu.gpr[2]);
    }
    m.finish();
    state.counters["guest_cycles_per_s"] =
        benchmark::Counter(double(cycles), benchmark::Counter::kIsRate);
    state.counters["x_real_time"] =
        benchmark::Counter(double(cycles) / kConsoleHz, benchmark::Counter::kIsRate);
}

void BM_generated_lcg_native(benchmark::State& state) {
    run_lcg(state, BigBiosLcgPath::kNative);
}
void BM_generated_lcg_interpreted(benchmark::State& state) {
    run_lcg(state, BigBiosLcgPath::kInterpretedBlocks);
}
void BM_generated_lcg_interpreted_low_ram(benchmark::State& state) {
    run_lcg(state, BigBiosLcgPath::kInterpretedLowRam);
}

} // namespace

BENCHMARK(BM_generated_lcg_native)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_generated_lcg_interpreted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_generated_lcg_interpreted_low_ram)->Unit(benchmark::kMillisecond);
// The same guest work per iteration on every path: each time ratio is the native code's speed-up.
CORVANE_BENCH_RATIO("BM_generated_lcg_interpreted", "BM_generated_lcg_native");
CORVANE_BENCH_RATIO("BM_generated_lcg_interpreted_low_ram", "BM_generated_lcg_native");
