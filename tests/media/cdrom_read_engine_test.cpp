// The read stream on the guest clock: when sectors arrive, how a guest that does not keep up is
// handled, what the sector buffers hold, and how an unreadable sector is reported.
#include "cdrom_fixture.h"
#include "tests/media/chd_fixtures.h"

#include "config/env_switch.h"
#include "media/cdrom_diagnostics.h"

#include <fstream>

namespace {

using Bytes = std::vector<uint8_t>;

class CdromReadTest : public CdromTest {
  protected:
    // ReadN, its INT3 acknowledged at once; returns the cycle of the command.
    uint64_t read_n() {
        const uint64_t t0 = clock();
        command(0x06);
        EXPECT_EQ(flag(), 3);
        ack();
        return t0;
    }
    // Runs exactly `cycles` and checks that INT1 is set on the last one, not before.
    void expect_int1_after(uint64_t cycles) {
        if (cycles > 1) run(cycles - 1);
        EXPECT_EQ(flag(), 0) << "early";
        run(1);
        EXPECT_EQ(flag(), 1);
    }
    Bytes sector_bytes(int n) {
        Bytes out;
        reg(0, 0);
        reg(3, 0x80);
        for (int i = 0; i < n; ++i)
            out.push_back(reg(2));
        return out;
    }
    static Bytes pattern(uint32_t lba, uint32_t from, uint32_t n) {
        Bytes b;
        for (uint32_t i = 0; i < n; ++i)
            b.push_back(uint8_t(disc_test::pattern_byte(lba, from + i)));
        return b;
    }
};

struct PeriodCase {
    const char* name;
    uint8_t mode;
    int game_divisor;
    bool game_started;
    int instant_rate;
    uint64_t first, period;
};

TEST_F(CdromReadTest, FirstSectorAndSectorPeriods) {
    const std::string iso = write_iso(400);
    const PeriodCase cases[] = {
        {"single speed", 0x00, 1, true, 32, 903168, 451584},
        {"double speed", 0x80, 1, true, 32, 451584, 225792},
        {"double speed divisor 2", 0x80, 2, true, 32, 225792, 112896},
        {"whole sectors keep real time", 0xA0, 2, true, 32, 451584, 225792},
        {"XA-ADPCM mode keeps real time", 0x40, 4, true, 32, 903168, 451584},
        {"instant 32 per frame", 0x00, 0, true, 32, 17640, 17640},
        {"instant 4096 per frame", 0x80, 0, true, 4096, 500, 500},
        {"instant rate 0 becomes 1", 0x00, 0, true, 0, 564480, 564480},
        {"divisor 4 waits for the game", 0x00, 4, false, 32, 903168, 451584},
        {"divisor 4 after the game starts", 0x00, 4, true, 32, 225792, 112896},
    };
    for (const PeriodCase& c : cases) {
        SCOPED_TRACE(c.name);
        cdrom_set_game_speed(c.game_divisor);
        cdrom_set_instant_rate(c.instant_rate);
        mount(iso.c_str());
        if (c.game_started) cdrom_notify_game_started();
        simple(0x0E, {c.mode});
        setloc(100);
        const uint64_t t0 = read_n();
        expect_int1_after(c.first);
        if (g_disc_speed_divisor == 1) {
            // At real time nothing waits for the guest; look at the presentation too.
            run(5000 - 1);
            EXPECT_FALSE(line());
            run(1);
            EXPECT_TRUE(line()) << "presented 5,000 cycles after it was set";
            EXPECT_EQ(clock() - t0, c.first + 5000);
            ack();
            expect_int1_after(c.period - 5000);
        } else {
            ack();
            expect_int1_after(c.period);
        }
        ack();
        expect_int1_after(c.period);
        ack();
        EXPECT_EQ(cdrom_get_delivered_lba(), 102);
    }
}

TEST_F(CdromReadTest, AcceleratedStreamWaitsForTheGuestAtMostOneRealSectorPeriod) {
    cdrom_set_game_speed(0);
    mount(write_iso(400).c_str());
    cdrom_notify_game_started();
    setloc(10);
    read_n();
    expect_int1_after(17640);
    // The guest takes nothing: the stream holds back, then moves on.
    run(451584);
    EXPECT_EQ(cdrom::g_cd.int1_pended, 0u);
    EXPECT_GT(cdrom::g_cd.accel_consumer_waits, 0u);
    run(2 * 17640);
    EXPECT_EQ(cdrom::g_cd.int1_pended, 1u);
    EXPECT_EQ(flag(), 1) << "the first INT1 still stands";
}

// At real time the stream never waits: newer sectors replace a waiting INT1, and after the
// acknowledgement one INT1 comes, 500 cycles later, for the newest sector.
TEST_F(CdromReadTest, UnacknowledgedSectorsAreReplacedByTheNewest) {
    mount(write_iso(400).c_str());
    simple(0x0E, {0x80});
    setloc(50);
    read_n();
    expect_int1_after(451584);
    EXPECT_EQ(sector_bytes(4), pattern(50, 0, 4));
    reg(3, 0x00);
    run(3 * 225792);
    EXPECT_EQ(cdrom::g_cd.int1_pended, 3u);
    EXPECT_EQ(cdrom::g_cd.int1_lost, 2u);
    ack();
    EXPECT_EQ(flag(), 0);
    run(499);
    EXPECT_EQ(flag(), 0);
    run(1);
    EXPECT_EQ(flag(), 1);
    EXPECT_EQ(sector_bytes(4), pattern(53, 0, 4)) << "the newest sector";
}

TEST_F(CdromReadTest, ReadNAtTheRunningPlaceKeepsTheStream) {
    mount(write_iso(400).c_str());
    simple(0x0E, {0x80});
    setloc(20);
    const uint64_t t0 = read_n();
    run(100000);
    read_n(); // same place: no new start delay
    run(t0 + 451584 - clock() - 1);
    EXPECT_EQ(flag(), 0);
    run(1);
    EXPECT_EQ(flag(), 1);
    ack();
    setloc(200);
    const uint64_t t1 = read_n(); // elsewhere: restarts
    run(t1 + 451584 - clock() - 1);
    EXPECT_EQ(flag(), 0);
    run(1);
    EXPECT_EQ(flag(), 1);
    ack();
    EXPECT_EQ(cdrom_get_delivered_lba(), 200);
}

TEST_F(CdromReadTest, DataRegisterAndDmaReadTheCurrentSector) {
    mount(write_iso(400).c_str());
    setloc(7);
    read_n();
    expect_int1_after(903168);
    ack();
    EXPECT_EQ(cdrom_dma_ready(), 0) << "no request yet";
    EXPECT_EQ(sector_bytes(2048), pattern(7, 0, 2048));
    // Past the end the console's FIFO repeats the byte 8 before the sector's end.
    EXPECT_EQ(sector_bytes(3), Bytes(3, pattern(7, 2040, 1)[0]));
    EXPECT_FALSE(reg(0) & 0x40) << "the FIFO counts as empty";
    reg(3, 0x00); // request off: the sector is read again from its start
    reg(3, 0x80);
    EXPECT_TRUE(reg(0) & 0x40);
    EXPECT_EQ(cdrom_dma_sector_word_count(), 512u);
    uint32_t w = cdrom_dma_read();
    EXPECT_EQ(Bytes(reinterpret_cast<uint8_t*>(&w), reinterpret_cast<uint8_t*>(&w) + 4),
              pattern(7, 0, 4));
}

// A block read hands what that many word reads would: a block never crosses the sector's end,
// and past it comes the padding byte four times over (the console's transfer never waits for
// another sector); nothing without the request, the sector again from its start after the
// request is dropped.
TEST_F(CdromReadTest, DmaBlockReadStopsAtTheSectorsEndThenPadsAndNeedsTheRequest) {
    mount(write_iso(400).c_str());
    setloc(7);
    read_n();
    expect_int1_after(903168);
    ack();
    reg(0, 0);
    std::vector<uint32_t> words(600, 0xDEADBEEFu);
    EXPECT_EQ(cdrom_dma_read_block(words.data(), 600), 0u) << "no request yet";
    reg(3, 0x80);
    ASSERT_EQ(cdrom_dma_read_block(words.data(), 100), 100u);
    ASSERT_EQ(cdrom_dma_read_block(words.data() + 100, 600), 412u) << "the rest of 512 words";
    EXPECT_EQ(words[512], 0xDEADBEEFu) << "nothing written past the sector";
    Bytes got(2048);
    std::memcpy(got.data(), words.data(), got.size());
    EXPECT_EQ(got, pattern(7, 0, 2048));
    EXPECT_EQ(cdrom_dma_ready(), 1) << "a transfer past the end does not wait";
    ASSERT_EQ(cdrom_dma_read_block(words.data(), 73), 73u);
    const uint32_t padding = uint8_t(pattern(7, 2040, 1)[0]) * 0x01010101u;
    for (uint32_t i = 0; i < 73; ++i)
        EXPECT_EQ(words[i], padding) << "word " << i;
    EXPECT_EQ(Bytes(reinterpret_cast<uint8_t*>(words.data() + 73),
                    reinterpret_cast<uint8_t*>(words.data() + 74)),
              pattern(7, 73 * 4, 4))
        << "nothing written past the block";
    reg(3, 0x00);
    EXPECT_EQ(cdrom_dma_read_block(words.data(), 4), 0u) << "request off";
    reg(3, 0x80);
    ASSERT_EQ(cdrom_dma_read_block(words.data(), 1), 1u);
    EXPECT_EQ(Bytes(reinterpret_cast<uint8_t*>(words.data()),
                    reinterpret_cast<uint8_t*>(words.data()) + 4),
              pattern(7, 0, 4));
}

// The DMA word trace: with its switch on every word channel 3 takes is traced as it leaves the
// sector, in order; a switch that is empty or begins with "0" leaves the trace without them.
TEST_F(CdromReadTest, DmaWordTraceFollowsItsSwitch) {
    struct Case {
        const char* value; // null: unset
        bool on;
    };
    const Case cases[] = {{nullptr, false}, {"", false}, {"0", false},
                          {"0x1", false},   {"1", true}, {"yes", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value)
            setenv("PSX_CD_DMA_TRACE", c.value, 1);
        else
            unsetenv("PSX_CD_DMA_TRACE");
        psx_env_reset_cache();
        mount(write_iso(400).c_str());
        setloc(9);
        read_n();
        expect_int1_after(903168);
        ack();
        reg(0, 0);
        reg(3, 0x80);
        cdrom_debug_clear_trace();
        // Word by word, then in blocks as channel 3 takes them (the switch read once per block).
        std::vector<uint32_t> words;
        for (int i = 0; i < 8; ++i)
            words.push_back(cdrom_dma_read());
        uint32_t block[5] = {};
        ASSERT_EQ(cdrom_dma_read_block(block, 5), 5u);
        words.insert(words.end(), block, block + 5);
        const CdromTraceEntry* ring = nullptr;
        const uint64_t total = cdrom_debug_get_trace(&ring);
        std::vector<uint32_t> traced;
        for (uint64_t i = 0; i < total; ++i)
            if (ring[i].kind == CDROM_TRACE_DMA) {
                EXPECT_EQ(ring[i].w, 4);
                traced.push_back(ring[i].val);
            }
        EXPECT_EQ(traced, c.on ? words : std::vector<uint32_t>{});
        Bytes first(13 * 4);
        std::memcpy(first.data(), words.data(), first.size());
        EXPECT_EQ(first, pattern(9, 0, 52));
    }
    unsetenv("PSX_CD_DMA_TRACE");
    psx_env_reset_cache();
    mount(nullptr);
}

// An image without raw sectors still answers whole-sector reads: the header is built from the
// position, mode 2, then the user data.
TEST_F(CdromReadTest, WholeSectorsFromAnIsoImageCarryABuiltHeader) {
    mount(write_iso(400).c_str());
    simple(0x0E, {0xA0});
    setloc(300);
    read_n();
    expect_int1_after(451584);
    ack();
    EXPECT_EQ(cdrom_dma_sector_word_count(), 515u);
    const Bytes got = sector_bytes(2060);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 12),
              (Bytes{0x00, 0x06, 0x00, 0x02, 0, 0, 0, 0, 0, 0, 0, 0})); // 300 + 150 = 00:06:00
    EXPECT_EQ(Bytes(got.begin() + 12, got.end()), pattern(300, 0, 2048));
}

// A raw image's sectors as a run hands them to the guest, each checked against the bytes of
// its own file: the user data from behind the subheader, or the whole sector behind the sync.
TEST_F(CdromReadTest, RawImageRunGivesEachSectorsBytesInBothSizes) {
    const std::string image = disc_test::raw_sectors(400);
    write_file("disc.bin", image);
    const struct {
        const char* name;
        uint8_t mode;
        uint32_t from, bytes;
    } cases[] = {{"user data", 0x80, 24, 2048}, {"whole sector", 0xA0, 12, 2340}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mount((dir() / "disc.bin").c_str());
        simple(0x0E, {c.mode});
        setloc(30);
        read_n();
        for (uint32_t lba = 30; lba < 110; ++lba) {
            run(cdrom_cycles_to_irq(~0u));
            ASSERT_EQ(flag(), 1) << lba;
            ack();
            const size_t at = size_t(lba) * disc_test::kRaw + c.from;
            EXPECT_EQ(sector_bytes(int(c.bytes)),
                      Bytes(image.begin() + long(at), image.begin() + long(at + c.bytes)))
                << lba;
        }
    }
}

TEST_F(CdromReadTest, NoCdromEventIsReportedWhileItsMaskBitIsClear) {
    mount(write_iso(400).c_str());
    setloc(0);
    read_n();
    run(100000);
    EXPECT_EQ(cdrom_cycles_to_irq(~0u & ~(1u << 2)), 0xFFFFFFFFu);
    EXPECT_EQ(cdrom_cycles_to_irq(~0u), 903168u - 100000u);
}

TEST_F(CdromReadTest, LoadGettersFollowTheStreamAndTheLastBurst) {
    mount(write_iso(400).c_str());
    // The host's frame counter has no say: only the guest clock ends the burst.
    psx_set_frame_count(1000);
    EXPECT_EQ(cdrom_load_in_progress(), 0);
    setloc(0);
    read_n();
    EXPECT_EQ(cdrom_load_in_progress(), 1);
    EXPECT_EQ(cdrom_data_read_active(), 1);
    expect_int1_after(903168);
    ack();
    command(0x09);
    ack();
    EXPECT_EQ(cdrom_data_read_active(), 0);
    const uint64_t burst_end = cdrom::g_cd.burst_last_cycle;
    ASSERT_LE(burst_end, clock());
    psx_set_frame_count(5000);
    EXPECT_EQ(cdrom_load_in_progress(), 1) << "host frames passing do not end the load";
    run(burst_end + 30 * 564480 - clock());
    EXPECT_EQ(cdrom_load_in_progress(), 1);
    run(1);
    EXPECT_EQ(cdrom_load_in_progress(), 0);
    psx_set_frame_count(0);
}

// An unreadable sector ends the stream with an error answer (INT5, stat with the error bits,
// code 0x04) and is logged once; no INT1 and no sector data come for it.
class CdromReadErrorTest : public CdromReadTest {
  protected:
    void expect_read_error_at(int32_t lba, int32_t good_before) {
        setloc(good_before);
        read_n();
        for (int32_t l = good_before; l < lba; ++l) {
            run(l == good_before ? 903168 : 451584);
            ASSERT_EQ(flag(), 1) << l;
            ack();
        }
        const uint32_t write_slot = cdrom::g_cd.ring_write;
        run(451584 + (lba == good_before ? 451584 : 0));
        EXPECT_EQ(flag(), 5);
        EXPECT_EQ(response(), (Bytes{0x07, 0x04}));
        EXPECT_FALSE(cdrom::g_cd.reading);
        EXPECT_EQ(cdrom::g_cd.ring_write, write_slot) << "no slot filled";
        ack();
        run(2 * 451584);
        EXPECT_EQ(flag(), 0) << "the stream stopped";
    }
};

// The image file is cut short while it is mounted (an image that opens whole is never refused
// later): the sector that is now incomplete cannot be read.
TEST_F(CdromReadErrorTest, TruncatedImageReportsAnErrorAndLogsOnce) {
    mount(write_iso(20).c_str());
    ASSERT_TRUE(cdrom_has_disc());
    std::filesystem::resize_file(dir() / "disc.iso", 20 * 2048 - 100);
    testing::internal::CaptureStderr();
    expect_read_error_at(19, 17);
    expect_read_error_at(19, 19);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("cdrom: sector 19 cannot be read"), std::string::npos) << log;
    EXPECT_EQ(log.find("cdrom:"), log.rfind("cdrom:")) << "logged once: " << log;
    EXPECT_EQ(cdrom::g_cd.read_errors, 2u);
}

TEST_F(CdromReadErrorTest, DamagedChdHunkReportsAnError) {
    std::vector<uint8_t> b = read_binary_file(disc_fixture_dir() / "psx/cdzl.chd");
    b[b.size() / 3] ^= 0xFF;
    b[b.size() / 3 + 1] ^= 0xFF;
    std::ofstream(dir() / "bad.chd", std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    mount((dir() / "bad.chd").c_str());
    ASSERT_TRUE(cdrom_has_disc());
    int32_t bad = -1;
    uint8_t raw[2352];
    for (int32_t lba = 1; lba < int32_t(iso_sector_count(cdrom::g_cd.iso)) && bad < 0; ++lba)
        if (!iso_read_raw_sector(cdrom::g_cd.iso, uint32_t(lba), raw, 2352) &&
            iso_read_raw_sector(cdrom::g_cd.iso, uint32_t(lba - 1), raw, 2352))
            bad = lba;
    ASSERT_GT(bad, 0);
    char hunk[160];
    ASSERT_TRUE(iso_damaged_hunk(cdrom::g_cd.iso, hunk, sizeof hunk));
    testing::internal::CaptureStderr();
    expect_read_error_at(bad, bad - 1);
    // The line names the hunk as the start-up check does.
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("cdrom: sector " + std::to_string(bad) +
                       " cannot be read from the disc image (" + hunk +
                       "); the drive reports a read error\n"),
              std::string::npos)
        << log;
}

} // namespace
