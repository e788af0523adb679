// One sector into guest RAM by DMA channel 3, as a game's loader takes it: the sector in the
// controller's data FIFO (an instant-rate read of a small image), then MADR, BCR and CHCR
// written through the bus and the channel run to its end by the device catch-up, the sectors at
// consecutive addresses of game RAM. `dma_one_sector` is kept out of line for a callgrind count
// of one call:
//   valgrind --tool=callgrind --toggle-collect='*dma_one_sector*' \
//     build/bench/corvane_bench --benchmark_filter=BM_cdrom_dma_sector
#include "core/cpu/cycle_clock.h"
#include "core/dma.h"
#include "core/io_dispatch.h"
#include "core/machine_reset.h"
#include "core/memory.h"
#include "media/cdrom.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kSectors = 64;
constexpr uint32_t kDest = 0x80100000u;

void reg(uint32_t offset, uint32_t value) {
    mmio_write8(0x1F801800u + offset, value);
}

uint8_t flag_and_ack() {
    reg(0, 1);
    const uint8_t f = uint8_t(mmio_read8(0x1F801803u) & 7);
    if (f) reg(3, 0x1F);
    reg(0, 0);
    return f;
}

void command(uint8_t cmd, std::initializer_list<uint8_t> params) {
    reg(0, 0);
    for (uint8_t p : params)
        reg(2, p);
    reg(1, cmd);
}

// Runs the catch-up until the CD-ROM sets an interrupt flag; the flag, acknowledged.
uint8_t next_flag() {
    for (int i = 0; i < 100000; ++i) {
        psx_advance_cycles(500);
        if (const uint8_t f = flag_and_ack()) return f;
    }
    return 0;
}

[[gnu::noinline]] bool dma_one_sector(uint32_t dest) {
    reg(3, 0x80);
    mmio_write32(0x1F8010B0u, dest);
    mmio_write32(0x1F8010B4u, 0x00010200u); // one block of 512 words
    mmio_write32(0x1F8010B8u, 0x11000000u);
    for (int i = 0; i < 64 && (mmio_read32(0x1F8010B8u) & 0x01000000u); ++i)
        psx_advance_cycles(600);
    reg(3, 0x00);
    return !(mmio_read32(0x1F8010B8u) & 0x01000000u);
}

void BM_cdrom_dma_sector(benchmark::State& state) {
    const fs::path iso = fs::temp_directory_path() / "corvane_cdrom_dma_bench.iso";
    {
        std::string sector(2048, '\0');
        std::ofstream out(iso, std::ios::binary);
        for (uint32_t lba = 0; lba < kSectors + 32; ++lba) {
            for (size_t i = 0; i < sector.size(); ++i)
                sector[i] = char(lba * 29 + i * 5);
            out.write(sector.data(), std::streamsize(sector.size()));
        }
    }
    psx_machine_reset();
    cdrom_init(iso.string().c_str());
    if (!cdrom_has_disc()) {
        state.SkipWithError("image did not open");
        return;
    }
    cdrom_set_speed(0);
    cdrom_set_instant_rate(4096);
    mmio_write32(0x1F8010F0u, mmio_read32(0x1F8010F0u) | 0x8000u); // channel 3 on
    uint64_t sectors = 0;
    for (auto _ : state) {
        command(0x0E, {0x80});
        next_flag();
        command(0x02, {0x00, 0x02, 0x16});
        next_flag();
        command(0x06, {});
        next_flag();
        for (uint32_t n = 0; n < kSectors; ++n) {
            if (next_flag() != 1 || !dma_one_sector(kDest + n * 2048)) {
                state.SkipWithError("the sector did not arrive");
                return;
            }
        }
        command(0x09, {});
        next_flag();
        next_flag();
        sectors += kSectors;
    }
    state.SetItemsProcessed(int64_t(sectors));
    cdrom_init(nullptr);
    std::remove(iso.c_str());
}

} // namespace

BENCHMARK(BM_cdrom_dma_sector)->Unit(benchmark::kMicrosecond);
