// Reading every sector of a 100 MiB CHD (default codecs: LZMA, deflate and FLAC hunks) beside
// chdman's own extraction of the same file, both timed here.
#include "bench/ratio.h"
#include "media/chd/chd.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Made once by the disc fixture script and kept in the build tree.
const fs::path& bench_chd() {
    static const fs::path s_path = [] {
        const fs::path dir = fs::path(CORVANE_BENCH_DIR) / "chd_fixture";
        const fs::path chd = dir / "bench/disc.chd";
        if (!fs::exists(chd)) {
            const std::string cmd = "python3 '" CORVANE_SOURCE_DIR
                                    "/tests/media/make_disc_fixtures.py' '" +
                                    dir.string() + "' --bench-mib 100";
            if (std::system(cmd.c_str()) != 0) return fs::path();
        }
        return chd;
    }();
    return s_path;
}

void BM_chd_read_every_sector(benchmark::State& state) {
    ChdFile* chd = nullptr;
    if (bench_chd().empty() ||
        chd_open(bench_chd().c_str(), CHD_OPEN_READ, nullptr, &chd) != CHDERR_NONE) {
        state.SkipWithError("no benchmark CHD");
        return;
    }
    const ChdHeader* h = chd_get_header(chd);
    const uint32_t frames_per_hunk = h->hunk_bytes / CHD_CD_FRAME_BYTES;
    const uint64_t sectors = h->logical_bytes / CHD_CD_FRAME_BYTES;
    std::vector<uint8_t> hunk(h->hunk_bytes);
    uint8_t sector[CHD_CD_SECTOR_BYTES];
    for (auto _ : state) {
        int64_t cached = -1;
        for (uint64_t s = 0; s < sectors; ++s) {
            const int64_t n = static_cast<int64_t>(s / frames_per_hunk);
            if (n != cached &&
                chd_read(chd, static_cast<uint32_t>(n), hunk.data()) != CHDERR_NONE) {
                state.SkipWithError("hunk failed");
                break;
            }
            cached = n;
            std::memcpy(sector, hunk.data() + (s % frames_per_hunk) * CHD_CD_FRAME_BYTES,
                        sizeof(sector));
            benchmark::DoNotOptimize(sector);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sectors) * CHD_CD_SECTOR_BYTES);
    chd_close(chd);
}

void BM_chdman_extractcd(benchmark::State& state) {
    if (bench_chd().empty()) {
        state.SkipWithError("no benchmark CHD");
        return;
    }
    ChdFile* chd = nullptr;
    chd_open(bench_chd().c_str(), CHD_OPEN_READ, nullptr, &chd);
    const uint64_t sectors = chd ? chd_get_header(chd)->logical_bytes / CHD_CD_FRAME_BYTES : 0;
    chd_close(chd);
    const fs::path out = bench_chd().parent_path() / "extract";
    const std::string cmd = "chdman extractcd -f -i '" + bench_chd().string() + "' -o '" +
                            out.string() + ".cue' -ob '" + out.string() + ".bin' >/dev/null 2>&1";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("chdman extractcd failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sectors) * CHD_CD_SECTOR_BYTES);
}

} // namespace

BENCHMARK(BM_chd_read_every_sector)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_chdman_extractcd)->Unit(benchmark::kMillisecond)->UseRealTime();
CORVANE_BENCH_RATIO("BM_chd_read_every_sector/real_time", "BM_chdman_extractcd/real_time");
