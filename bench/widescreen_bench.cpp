// The golden GPU word streams through the GPU core and the software rasterizer with the widescreen
// layer off and on (16:9 projection widescreen with fixed-sprite squash); the ratio shows what
// the layer's hooks cost per primitive.
#include "gpu/gpu.h"
#include "gpu/widescreen_config.h"
#include "gpu/widescreen_setup.h"

#include "bench/ratio.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Word {
    bool gp1;
    uint32_t value;
};

// One word a line in hex, "gp1 " before a GP1 word, '#' comments: the golden stream format.
std::vector<Word> load_streams() {
    std::vector<Word> words;
    for (const char* name : {"triangles", "textured", "rects_lines", "fill_copy_semi"}) {
        std::ifstream in(std::string(CORVANE_SOURCE_DIR) + "/tests/gpu/streams/" + name + ".txt");
        std::string line;
        while (std::getline(in, line)) {
            line = line.substr(0, line.find('#'));
            const size_t a = line.find_first_not_of(" \t\r");
            if (a == std::string::npos) continue;
            line = line.substr(a);
            Word w{false, 0};
            if (line.rfind("gp1", 0) == 0) {
                w.gp1 = true;
                line = line.substr(3);
            }
            w.value = static_cast<uint32_t>(std::strtoul(line.c_str(), nullptr, 16));
            words.push_back(w);
        }
    }
    return words;
}

void run_streams(benchmark::State& state, int mode) {
    static const std::vector<Word> words = load_streams();
    gpu_init();
    gpu_ws_set_full_2d(mode != 0);
    gpu_ws_configure(mode ? 16 : 4, mode ? 9 : 3, 0, mode ? 1 : 0, mode);
    for (auto _ : state) {
        for (const Word& w : words) {
            if (w.gp1)
                gpu_write_gp1(w.value);
            else
                gpu_write_gp0(w.value);
        }
        benchmark::DoNotOptimize(gpu_get_vram());
    }
    state.counters["words/s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * words.size()), benchmark::Counter::kIsRate);
    gpu_ws_configure(4, 3, 0, 0, 0);
    gpu_ws_set_full_2d(0);
}

void BM_GpuStreamsWidescreenOff(benchmark::State& state) {
    run_streams(state, 0);
}
BENCHMARK(BM_GpuStreamsWidescreenOff)->Unit(benchmark::kMicrosecond);

void BM_GpuStreamsWidescreenOn(benchmark::State& state) {
    run_streams(state, 1);
}
BENCHMARK(BM_GpuStreamsWidescreenOn)->Unit(benchmark::kMicrosecond);

CORVANE_BENCH_RATIO("BM_GpuStreamsWidescreenOn", "BM_GpuStreamsWidescreenOff");

} // namespace
