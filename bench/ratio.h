#pragma once
// Pairs of benchmarks whose time ratio the benchmark program prints after its run, so a case can
// report "x times a reference" (our CRC beside zlib's, a bus read beside a plain load, ...).
#include <string>

namespace bench {

// Registers "numerator / denominator" (benchmark names as printed); returns true so it can
// initialise a static.
bool register_ratio(const std::string& numerator, const std::string& denominator);

} // namespace bench

#define CORVANE_BENCH_CONCAT2(a, b) a##b
#define CORVANE_BENCH_CONCAT(a, b) CORVANE_BENCH_CONCAT2(a, b)
#define CORVANE_BENCH_RATIO(numerator, denominator)                                                \
    static const bool CORVANE_BENCH_CONCAT(s_ratio_, __LINE__) =                                   \
        ::bench::register_ratio(numerator, denominator)
