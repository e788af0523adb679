// Data reads through the CD-ROM controller, as a game's loader makes them at the fastest speed
// setting: Setloc, ReadN, and for every sector its INT1, the acknowledgement and the 512 words
// DMA channel 3 would take. The images are a plain .iso, a raw bin/cue and a CHD of it (default
// codecs). "x_double_speed" is the rate as a multiple of a double-speed drive (150 sectors/s);
// "cpu_us_per_sector" the CPU time (user and system, all the process's threads: the CHD's
// workers too) a sector takes to reach the guest, which a loaded machine disturbs far less
// than the wall time.
#include "core/cpu/cycle_clock.h"
#include "media/cdrom.h"
#include "media/disc/iso_flat.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr int kBenchMib = 16;

// Made once by the disc fixture script and kept in the build tree.
const fs::path& bench_dir() {
    static const fs::path s_dir = [] {
        const fs::path dir = fs::path(CORVANE_BENCH_DIR) / "cdrom_fixture";
        if (!fs::exists(dir / "bench/disc.chd")) {
            const std::string cmd = "python3 '" CORVANE_SOURCE_DIR
                                    "/tests/media/make_disc_fixtures.py' '" +
                                    dir.string() + "' --bench-mib " + std::to_string(kBenchMib);
            if (std::system(cmd.c_str()) != 0) return fs::path();
        }
        const fs::path iso = dir / "bench/disc.iso";
        if (!fs::exists(iso)) {
            std::string sector(2048, '\0');
            std::ofstream out(iso, std::ios::binary);
            for (uint32_t lba = 0; lba < kBenchMib * 512; ++lba) {
                for (size_t i = 0; i < sector.size(); ++i)
                    sector[i] = char(lba * 31 + i * 7);
                out.write(sector.data(), std::streamsize(sector.size()));
            }
        }
        return dir / "bench";
    }();
    return s_dir;
}

double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void reg(uint32_t offset, uint32_t value) {
    cdrom_write(0x1F801800u + offset, value);
}

void command(uint8_t cmd, std::initializer_list<uint8_t> params) {
    reg(0, 0);
    for (uint8_t p : params)
        reg(2, p);
    reg(1, cmd);
}

uint8_t flag_and_ack() {
    reg(0, 1);
    const uint8_t f = uint8_t(cdrom_read(0x1F801803u) & 7);
    if (f) reg(3, 0x1F);
    reg(0, 0);
    return f;
}

// Steps the controller to its next event, as the device catch-up does.
void step() {
    uint32_t d = cdrom_cycles_to_irq(0xFFFFFFFFu);
    if (d == 0xFFFFFFFFu) d = 500;
    if (d == 0) d = 1;
    psx_cycle_count += d;
    cdrom_advance(d);
}

void read_image(benchmark::State& state, const char* name) {
    if (bench_dir().empty()) {
        state.SkipWithError("no benchmark images");
        return;
    }
    const std::string path = (bench_dir() / name).string();
    IsoReaderHandle* probe = iso_open(path.c_str());
    const uint32_t sectors = probe ? iso_sector_count(probe) : 0;
    iso_close(probe);
    cdrom_init(path.c_str());
    if (!cdrom_has_disc()) {
        state.SkipWithError("image did not open");
        return;
    }
    cdrom_set_speed(0);
    cdrom_set_instant_rate(4096);
    uint64_t total = 0;
    const double cpu_start = process_cpu_seconds();
    for (auto _ : state) {
        command(0x0E, {0x80});
        flag_and_ack();
        command(0x02, {0x00, 0x02, 0x00});
        flag_and_ack();
        command(0x06, {});
        flag_and_ack();
        uint32_t sum = 0;
        for (uint32_t n = 0; n < sectors;) {
            step();
            const uint8_t f = flag_and_ack();
            if (f == 5) {
                state.SkipWithError("read error");
                return;
            }
            if (f != 1) continue;
            reg(3, 0x80);
            // As DMA channel 3 takes it: the sector in blocks, not word by word.
            uint32_t words[588];
            for (uint32_t left = cdrom_dma_sector_word_count(); left;) {
                const uint32_t got = cdrom_dma_read_block(words, left < 588 ? left : 588);
                if (got == 0) break;
                for (uint32_t i = 0; i < got; ++i)
                    sum += words[i];
                left -= got;
            }
            reg(3, 0x00);
            ++n;
        }
        command(0x09, {});
        flag_and_ack();
        benchmark::DoNotOptimize(sum);
        total += sectors;
    }
    const double cpu = process_cpu_seconds() - cpu_start;
    state.SetItemsProcessed(int64_t(total));
    state.counters["cpu_us_per_sector"] = total ? cpu * 1e6 / double(total) : 0.0;
    state.counters["x_double_speed"] =
        benchmark::Counter(double(total) / 150.0, benchmark::Counter::kIsRate);
    cdrom_init(nullptr);
}

void BM_cdrom_read_iso(benchmark::State& state) {
    read_image(state, "disc.iso");
}
void BM_cdrom_read_bin_cue(benchmark::State& state) {
    read_image(state, "disc.cue");
}
void BM_cdrom_read_chd(benchmark::State& state) {
    read_image(state, "disc.chd");
}

} // namespace

BENCHMARK(BM_cdrom_read_iso)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_cdrom_read_bin_cue)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_cdrom_read_chd)->Unit(benchmark::kMillisecond)->UseRealTime();
