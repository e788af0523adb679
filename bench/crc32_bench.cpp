// CRC-32 throughput beside zlib's on the same 64 MiB buffer.
#include "bench/ratio.h"
#include "core/util/crc32.h"

#include <benchmark/benchmark.h>
#include <random>
#include <vector>
#include <zlib.h>

namespace {

const std::vector<uint8_t>& buffer() {
    static const std::vector<uint8_t> s_buffer = [] {
        std::vector<uint8_t> v(64u << 20);
        std::mt19937 rng(7);
        for (auto& b : v)
            b = static_cast<uint8_t>(rng());
        return v;
    }();
    return s_buffer;
}

void BM_crc32_compute(benchmark::State& state) {
    const auto& buf = buffer();
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32_compute(buf.data(), buf.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buf.size()));
}

void BM_zlib_crc32(benchmark::State& state) {
    const auto& buf = buffer();
    for (auto _ : state)
        benchmark::DoNotOptimize(::crc32(0, buf.data(), uInt(buf.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buf.size()));
}

} // namespace

BENCHMARK(BM_crc32_compute)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_zlib_crc32)->Unit(benchmark::kMillisecond);
CORVANE_BENCH_RATIO("BM_crc32_compute", "BM_zlib_crc32");
