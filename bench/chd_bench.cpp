// Reading every sector of a 100 MiB CHD (default codecs: LZMA and deflate hunks) beside chdman's
// own extraction of the same file, both timed here. Each also reports "cpu_ms", the CPU time
// (user and system) of one pass over all its threads or of the chdman process, so the ratio is
// clear of what else the machine runs.
#include "bench/ratio.h"
#include "media/chd/chd.h"
#include "media/disc/iso_reader.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <time.h>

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

double process_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

double children_cpu_ms() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-3;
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
    const double cpu_start = process_cpu_ms();
    for (auto _ : state)
        for (uint32_t lba = 0; lba < sectors; ++lba) {
            if (!reader.ReadRawSector(lba, sector)) {
                state.SkipWithError("sector failed");
                break;
            }
            benchmark::DoNotOptimize(sector);
        }
    reader.Close(); // its workers' CPU counts up to here
    state.counters["cpu_ms"] = (process_cpu_ms() - cpu_start) / double(state.iterations());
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
    const double cpu_start = children_cpu_ms();
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("chdman extractcd failed");
    state.counters["cpu_ms"] = (children_cpu_ms() - cpu_start) / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sectors) * CHD_CD_SECTOR_BYTES);
}

} // namespace

BENCHMARK(BM_chd_read_every_sector)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_chdman_extractcd)->Unit(benchmark::kMillisecond)->UseRealTime();
CORVANE_BENCH_RATIO("BM_chd_read_every_sector/real_time", "BM_chdman_extractcd/real_time");
