// The large test ROM's LCG compute loop (an LCG xor pass over a 4,096-word buffer, eight times,
// then a weighted sum) run natively through the unit the generator made of the ROM and by the
// RAM-code interpreter, in the same run, each call through the dispatcher as the runtime makes
// it: natively while kernel bless lets the loop's low-RAM copy run; on the interpreter's
// decoded-block path as code without a native function (a copy of the loop above the overlay
// floor); and on its low-RAM path, as the runtime runs the loop itself once kernel bless refuses
// it. Every iteration starts from the state the boot left, so all do the same guest work; the
// set-up checks once that a call ends in the same RAM, registers and cycle count on every path.
// The CRC test ROM's bitwise CRC-32 loop (2,048 bytes, eight shift-and-mask steps a byte) is
// timed the same way through that ROM's own unit.
// Reports guest cycles per host second, as multiples of the console's 33,868,800 Hz too, and the
// time ratio of each interpreter path to the native one.
#include "bench/ratio.h"
#include "tests/generated/bigbios/bigbios_machine.h"
#include "tests/generated/crcrom/crcrom.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace {

constexpr double kConsoleHz = 33868800.0;

// A timed routine: the ROM image that holds it and how the machine finds it.
struct Loop {
    std::string image;
    RomRoutine routine;
};

const Loop& lcg_loop() {
    static const Loop loop{bigbios_image_path(CORVANE_BENCH_GUEST_DIR), kBigBiosLcgRoutine};
    return loop;
}
const Loop& crc_loop() {
    static const Loop loop{crcrom_image_path(CORVANE_BENCH_GUEST_DIR), kCrcRomRoutine};
    return loop;
}

bool same_end(const BigBiosLcgCall& a, const BigBiosLcgCall& b) {
    return a.ram == b.ram && std::memcmp(a.cpu.gpr, b.cpu.gpr, sizeof a.cpu.gpr) == 0 &&
           a.cpu.hi == b.cpu.hi && a.cpu.lo == b.cpu.lo && a.cycles == b.cycles;
}

// Null when one call ends alike on every path, each path where it should run; else why not.
const char* why_paths_disagree(const Loop& loop) {
    const BigBiosLcgCall native =
        bigbios_lcg_call_once(BigBiosLcgPath::kNative, loop.image, loop.routine);
    const BigBiosLcgCall blocks =
        bigbios_lcg_call_once(BigBiosLcgPath::kInterpretedBlocks, loop.image, loop.routine);
    const BigBiosLcgCall low_ram =
        bigbios_lcg_call_once(BigBiosLcgPath::kInterpretedLowRam, loop.image, loop.routine);
    if (!native.ran || !blocks.ran || !low_ram.ran) return "test ROM missing or its unit unusable";
    if (native.interpreted != 0 || native.native_hits == 0) return "the native call was not";
    if (blocks.native_hits != 0 || low_ram.native_hits != 0 || blocks.interpreted == 0 ||
        low_ram.interpreted == 0)
        return "an interpreted call ran native code";
    if (!same_end(native, blocks) || !same_end(native, low_ram))
        return "native and interpreted calls end in different RAM, registers or cycles";
    return nullptr;
}

void run_loop(benchmark::State& state, const Loop& loop, BigBiosLcgPath path) {
    static const char* const lcg_verdict = why_paths_disagree(lcg_loop());
    static const char* const crc_verdict = why_paths_disagree(crc_loop());
    if (const char* why = &loop == &lcg_loop() ? lcg_verdict : crc_verdict) {
        state.SkipWithError(why);
        return;
    }
    BigBiosLcgMachine m;
    if (!m.boot(path, loop.image, loop.routine)) {
        m.finish();
        state.SkipWithError("test ROM missing or its unit unusable");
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
    run_loop(state, lcg_loop(), BigBiosLcgPath::kNative);
}
void BM_generated_lcg_interpreted(benchmark::State& state) {
    run_loop(state, lcg_loop(), BigBiosLcgPath::kInterpretedBlocks);
}
void BM_generated_lcg_interpreted_low_ram(benchmark::State& state) {
    run_loop(state, lcg_loop(), BigBiosLcgPath::kInterpretedLowRam);
}
void BM_generated_crc_native(benchmark::State& state) {
    run_loop(state, crc_loop(), BigBiosLcgPath::kNative);
}
void BM_generated_crc_interpreted(benchmark::State& state) {
    run_loop(state, crc_loop(), BigBiosLcgPath::kInterpretedBlocks);
}
void BM_generated_crc_interpreted_low_ram(benchmark::State& state) {
    run_loop(state, crc_loop(), BigBiosLcgPath::kInterpretedLowRam);
}

} // namespace

BENCHMARK(BM_generated_lcg_native)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_generated_lcg_interpreted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_generated_lcg_interpreted_low_ram)->Unit(benchmark::kMillisecond);
// The same guest work per iteration on every path: each time ratio is the native code's speed-up.
CORVANE_BENCH_RATIO("BM_generated_lcg_interpreted", "BM_generated_lcg_native");
CORVANE_BENCH_RATIO("BM_generated_lcg_interpreted_low_ram", "BM_generated_lcg_native");
BENCHMARK(BM_generated_crc_native)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_generated_crc_interpreted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_generated_crc_interpreted_low_ram)->Unit(benchmark::kMillisecond);
CORVANE_BENCH_RATIO("BM_generated_crc_interpreted", "BM_generated_crc_native");
CORVANE_BENCH_RATIO("BM_generated_crc_interpreted_low_ram", "BM_generated_crc_native");
