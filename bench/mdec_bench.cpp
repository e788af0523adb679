// MDEC macroblocks per host second: a whole decode command through the data port, and the two
// kernels of a 24-bit macroblock (six inverse DCTs, 32 row conversions) as vector code and as
// their scalar definitions. A full-screen movie needs about 9,000 macroblocks per second.
#include "bench/ratio.h"
#include "media/mdec.h"
#include "media/mdec_internal.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace Corvane::Mdec;

// A run at 18,000 macroblocks per second shows as x_movie 2.0.
constexpr double kMovieMacroblocksPerSecond = 9000.0;

// A table of cosines as games load it, and blocks with a movie-like number of coefficients.
void load_tables() {
    mdec_init();
    // The loops below supply this command's data: 8 rows of 4 words, 64 signed 16-bit entries.
    mdec_write(0x1F801820, 0x60000000);
    for (int u = 0; u < 8; ++u)
        for (int x = 0; x < 8; x += 2) {
            // Row 0 comes to 0x5A82 throughout. The largest entry, u = 1 at x = 0, rounds to
            // 32138, so the cast to int16_t does not overflow.
            auto entry = [&](int xx) {
                const double cu = u == 0 ? std::sqrt(0.5) : 1.0;
                return static_cast<uint16_t>(static_cast<int16_t>(
                    std::lround(0x5A82 * std::sqrt(2.0) * cu *
                                std::cos((2 * xx + 1) * u * 3.14159265358979 / 16))));
            };
            mdec_write(0x1F801820, entry(x) | uint32_t(entry(x + 1)) << 16);
        }
    // The 32 words that follow are 128 bytes, two tables of 64 entries, each entry 16.
    mdec_write(0x1F801820, 0x40000001);
    for (int i = 0; i < 32; ++i)
        mdec_write(0x1F801820, 0x10101010);
}

// Each block is 12 halfwords, so 300 macroblocks give 300 * 6 * 12 / 2 = 10,800 words. The fixed
// seed makes the stream the same on every run.
std::vector<uint32_t> macroblock_stream(int macroblocks) {
    std::mt19937 rng(7);
    std::vector<uint16_t> halves;
    for (int b = 0; b < macroblocks * 6; ++b) {
        halves.push_back(static_cast<uint16_t>(2 << 10 | (rng() & 0x1FF)));
        // The upper six bits skip 0 to 3 zero coefficients. Ten entries move at most 40 places
        // past the first coefficient, so no block runs over its 64.
        for (int k = 0; k < 10; ++k)
            halves.push_back(static_cast<uint16_t>((rng() % 4) << 10 | (rng() & 0x3F)));
        halves.push_back(0xFE00);
    }
    if (halves.size() % 2) halves.push_back(0xFE00);
    std::vector<uint32_t> words;
    for (size_t i = 0; i < halves.size(); i += 2)
        words.push_back(halves[i] | uint32_t(halves[i + 1]) << 16);
    return words;
}

void report(benchmark::State& state, int64_t macroblocks) {
    state.counters["mb_per_s"] =
        benchmark::Counter(static_cast<double>(macroblocks), benchmark::Counter::kIsRate);
    state.counters["x_movie"] = benchmark::Counter(
        static_cast<double>(macroblocks) / kMovieMacroblocksPerSecond, benchmark::Counter::kIsRate);
}

void BM_mdec_decode_command_24bit(benchmark::State& state) {
    load_tables();
    constexpr int kMacroblocks = 300;
    const std::vector<uint32_t> stream = macroblock_stream(kMacroblocks);
    for (auto _ : state) {
        // The low bits carry the parameter length in words, here 10,800 or 0x2A30, and must match
        // what the DMA write then sends.
        mdec_write(0x1F801820, 0x30000000 | static_cast<uint32_t>(stream.size()));
        mdec_dma_write_words(stream.data(), static_cast<uint32_t>(stream.size()));
        benchmark::DoNotOptimize(mdec.output_size);
        // The tables are loaded once, ahead of the loop, so each later decode relies on them
        // staying in place through this write.
        mdec_write(0x1F801824, 0x80000000); // drop the output
    }
    report(state, state.iterations() * kMacroblocks);
}

// Runs the same data and loop for either pair of kernels. Idct reads mdec.scale, so load_tables
// has to come first.
template <void (*Idct)(int16_t*, const int16_t*),
          void (*Row)(const int16_t*, const int16_t*, const int16_t*, uint8_t, uint8_t*)>
void kernels(benchmark::State& state) {
    load_tables();
    std::mt19937 rng(3);
    int16_t blocks[6][64];
    for (auto& b : blocks)
        for (int i = 0; i < 64; ++i)
            b[i] = static_cast<int16_t>(i < 12 ? static_cast<int>(rng() % 512) - 256 : 0);
    uint8_t out[768];
    for (auto _ : state) {
        int16_t work[6][64];
        // Idct transforms its block in place; without a fresh copy the next iteration would start
        // from transformed data.
        std::memcpy(work, blocks, sizeof work);
        for (auto& b : work)
            Idct(b, mdec.scale);
        for (int row = 0; row < 16; ++row)
            for (int half = 0; half < 2; ++half)
                Row(&work[2 + (row / 8) * 2 + half][(row % 8) * 8],
                    &work[1][(row / 2) * 8 + half * 4], &work[0][(row / 2) * 8 + half * 4], 0,
                    &out[row * 48 + half * 24]);
        benchmark::DoNotOptimize(out);
    }
    report(state, state.iterations());
}

void BM_mdec_kernels_sse2(benchmark::State& state) {
    kernels<idct_block_sse2, mdec_encode_row24_sse2>(state);
}

void BM_mdec_kernels_scalar(benchmark::State& state) {
    kernels<idct_block_scalar, mdec_encode_row24_scalar>(state);
}

} // namespace

BENCHMARK(BM_mdec_decode_command_24bit);
BENCHMARK(BM_mdec_kernels_sse2);
BENCHMARK(BM_mdec_kernels_scalar);
// Scalar time over vector time: 4.000 would mean the SSE2 kernels need a quarter of the time.
CORVANE_BENCH_RATIO("BM_mdec_kernels_scalar", "BM_mdec_kernels_sse2");
