// Benchmark program: Google Benchmark's console output, then the registered time ratios, and
// the ratio of their "cpu_ms" counters where both report one (CPU time a loaded machine
// disturbs less than wall time).
#include "bench/ratio.h"
#include "frontend/machine_layers.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <utility>
#include <vector>

namespace bench {

namespace {

std::vector<std::pair<std::string, std::string>>& ratios() {
    static std::vector<std::pair<std::string, std::string>> s_ratios;
    return s_ratios;
}

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                times_[run.benchmark_name()] = run.GetAdjustedRealTime();
                const auto cpu = run.counters.find("cpu_ms");
                if (cpu != run.counters.end()) cpu_ms_[run.benchmark_name()] = cpu->second.value;
            }
        ConsoleReporter::ReportRuns(runs);
    }

    void print_ratios() const {
        for (const auto& [num, den] : ratios()) {
            auto a = times_.find(num), b = times_.find(den);
            if (a == times_.end() || b == times_.end() || b->second <= 0) continue;
            std::printf("ratio %s / %s = %.3f\n", num.c_str(), den.c_str(), a->second / b->second);
            auto c = cpu_ms_.find(num), d = cpu_ms_.find(den);
            if (c != cpu_ms_.end() && d != cpu_ms_.end() && d->second > 0)
                std::printf("cpu ratio %s / %s = %.3f\n", num.c_str(), den.c_str(),
                            c->second / d->second);
        }
    }

  private:
    std::map<std::string, double> times_;
    std::map<std::string, double> cpu_ms_;
};

} // namespace

bool register_ratio(const std::string& numerator, const std::string& denominator) {
    ratios().emplace_back(numerator, denominator);
    return true;
}

} // namespace bench

int main(int argc, char** argv) {
    // The benchmarks' machine is the program's: its devices and layers in the CPU's tables.
    machine_layers_install();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}
