// Reading every sector of a 100 MiB CHD (default codecs: LZMA and deflate hunks) beside chdman's
// own extraction of the same file, both timed here.
#include "bench/ratio.h"
#include "media/chd/chd.h"
#include "media/disc/iso_reader.h"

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

// Through the disc reader, as the drive reads it: one raw sector at a time, in order, so the
// reader's workers decode the hunks ahead (the time is the whole read's, all threads together).
void BM_chd_read_every_sector(benchmark::State& state) {
    PS1::ISOReader reader;
    if (bench_chd().empty() || !reader.Open(bench_chd().string())) {
        state.SkipWithError("no benchmark CHD");
        return;
    }
    const uint32_t sectors = reader.GetSectorCount();
    uint8_t sector[PS1::kRawSectorBytes];
    for (auto _ : state)
        for (uint32_t lba = 0; lba < sectors; ++lba) {
            if (!reader.ReadRawSector(lba, sector)) {
                state.SkipWithError("sector failed");
                break;
            }
            benchmark::DoNotOptimize(sector);
        }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sectors) * PS1::kRawSectorBytes);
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
