// CD-ROM diagnostics: the trace ring's wrap, the command history, the timing records and their
// statistics (parsed by Python's json), read bursts and the last-sector copy.
#include "media/cdrom_diagnostics.h"

#include "core/layer_hooks.h"
#include "core/session_values.h"
#include "tests/media/cdrom_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

class CdromDiagnosticsTest : public CdromTest {
  protected:
    void SetUp() override {
        CdromTest::SetUp();
        cdrom_trace_set_recording(1); // as the debug server's start sets it
        mount(nullptr);
    }
    void TearDown() override {
        psx_set_frame_count(saved_frame_);
        CdromTest::TearDown();
    }
    // Reads `sectors` sectors at double speed from LBA 30, acknowledging each INT1.
    void read_sectors(int sectors) {
        simple(0x0E, {0x80});
        setloc(30);
        command(0x06);
        ack();
        for (int i = 0; i < sectors; ++i) {
            ASSERT_NE(run_until_line(), ~uint64_t(0));
            ack();
        }
    }
    uint64_t saved_frame_ = psx_frame_count();
};

TEST_F(CdromDiagnosticsTest, TraceRingWrapsAndKeepsItsSequence) {
    mount(nullptr); // clears the rings; its init entry is sequence 0
    const CdromTraceEntry* ring = nullptr;
    ASSERT_EQ(cdrom_debug_get_trace(&ring), 1u);
    EXPECT_EQ(ring[0].kind, CDROM_TRACE_INIT);
    for (int i = 0; i < 65536; ++i)
        reg(0);
    EXPECT_EQ(cdrom_debug_get_trace(&ring), 65537u);
    EXPECT_EQ(ring[0].seq, 65536u) << "sequence 0 was overwritten: a reader sees the mismatch";
    EXPECT_EQ(ring[0].kind, CDROM_TRACE_READ);
    EXPECT_EQ(ring[0].addr, 0x1F801800u);
    cdrom_debug_clear_trace();
    EXPECT_EQ(cdrom_debug_get_trace(nullptr), 0u);
}

// Without a reader (no debug server, no DMA word trace) a read of sectors writes no trace entry;
// the histories a load detection reads are kept all the same.
TEST_F(CdromDiagnosticsTest, TraceRingStaysEmptyUntilAReaderAsksForIt) {
    cdrom_trace_set_recording(0);
    mount(write_iso(100).c_str());
    read_sectors(4);
    EXPECT_EQ(cdrom_debug_get_trace(nullptr), 0u);
    EXPECT_GE(cdrom_debug_get_sector_history(nullptr), 4u);
    EXPECT_GE(cdrom_debug_get_command_history(nullptr), 2u);

    cdrom_trace_set_recording(1);
    reg(0);
    const CdromTraceEntry* ring = nullptr;
    ASSERT_EQ(cdrom_debug_get_trace(&ring), 1u);
    EXPECT_EQ(ring[0].kind, CDROM_TRACE_READ);
}

TEST_F(CdromDiagnosticsTest, CommandHistoryRecordsCarriedOutAndQueuedCommands) {
    mount(write_iso(100).c_str());
    command(0x02, {0x00, 0x02, 0x10}); // Setloc, carried out
    command(0x01);                     // Getstat while INT3 waits: queued
    const CdromCommandHistoryEntry* h = nullptr;
    ASSERT_EQ(cdrom_debug_get_command_history(&h), 2u);
    EXPECT_EQ(h[0].kind, CDROM_TRACE_CMD);
    EXPECT_EQ(h[0].cmd, 0x02);
    EXPECT_EQ(h[0].param_count, 3);
    EXPECT_EQ(h[0].params[2], 0x10);
    EXPECT_EQ(h[0].seek_msf[1], 0x02) << "taken after the command ran";
    EXPECT_EQ(h[1].kind, CDROM_TRACE_QUEUED);
    EXPECT_EQ(h[1].cmd, 0x01);
    EXPECT_EQ(h[1].queued, 1);
}

// Emptying the histories leaves their old entries in place: only the sequences say what is held,
// so what was recorded before a remount must never come back as a newer entry.
TEST_F(CdromDiagnosticsTest, HistoriesEmptiedByARemountShowOnlyWhatFollows) {
    mount(write_iso(200).c_str());
    read_sectors(3);
    const CdromCommandHistoryEntry* commands = nullptr;
    const CdromSectorHistoryEntry* sectors = nullptr;
    ASSERT_GE(cdrom_debug_get_command_history(&commands), 3u);
    ASSERT_GE(cdrom_debug_get_sector_history(&sectors), 3u);

    mount(write_iso(200).c_str());
    EXPECT_EQ(cdrom_debug_get_command_history(nullptr), 0u);
    EXPECT_EQ(cdrom_debug_get_sector_history(nullptr), 0u);
    simple(0x19, {0x20}); // Test: the one command after the remount
    ASSERT_EQ(cdrom_debug_get_command_history(&commands), 1u);
    EXPECT_EQ(commands[0].seq, 0u);
    EXPECT_EQ(commands[0].cmd, 0x19);
    EXPECT_EQ(commands[0].param_count, 1);
    EXPECT_EQ(cdrom_debug_get_sector_history(&sectors), 0u);

    read_sectors(1);
    ASSERT_EQ(cdrom_debug_get_sector_history(&sectors), 1u);
    EXPECT_EQ(sectors[0].seq, 0u);
    EXPECT_EQ(sectors[0].lba, 30);
}

TEST_F(CdromDiagnosticsTest, TimingStatisticsParseAsJsonWithEveryField) {
    mount(write_iso(200).c_str());
    cdrom_timing_reset();
    const uint64_t before = cdrom_timing_total();
    read_sectors(6);
    EXPECT_GE(cdrom_timing_total() - before, 6u);
    CdromTimingRecord r{};
    ASSERT_EQ(cdrom_timing_record(before, &r), 1);
    EXPECT_EQ(r.flags & CDROM_TIMING_DATA, CDROM_TIMING_DATA);
    EXPECT_EQ(r.lba, 30);
    EXPECT_TRUE(r.flags & CDROM_TIMING_IRQ_ARMED);
    EXPECT_TRUE(r.flags & CDROM_TIMING_INTC_SEEN);
    EXPECT_EQ(r.intc - r.irq_arm, 5000u) << "presented 5,000 cycles after it was set";

    char json[2048];
    cdrom_timing_stats_json(json, sizeof json);
    const std::string path = (dir() / "stats.json").string();
    std::ofstream(path) << "{" << json << "}";
    const std::string check =
        CORVANE_PYTHON " -c \"import json,sys; d=json.load(open('" + path +
        "')); keys=['stream_starts','records','dropped','data_sectors','schedule_exact',"
        "'schedule_early','schedule_late','late_cycles_avg','late_cycles_max','late_bins',"
        "'irq_armed','arm_delay_avg','arm_delay_max','intc_exposed','exposure_delay_avg',"
        "'exposure_delay_max','exposure_over_1x_sector','pended','lost','dma_refills',"
        "'data_span_cycles','window_cycles','read_start_count','read_start_cycles','pause_count',"
        "'pause_cycles','seek_count','seek_cycles','motor_count','motor_cycles','stop_count',"
        "'stop_cycles','latency_upper_cycles']; assert list(d)==keys, list(d); "
        "assert d['stream_starts']==1 and d['read_start_count']==1, d; "
        "assert d['data_sectors']>=6 and len(d['late_bins'])==5, d; "
        "assert d['exposure_delay_avg']==5000, d; sys.exit(0)\"";
    EXPECT_EQ(std::system(check.c_str()), 0) << json;
}

TEST_F(CdromDiagnosticsTest, TimingRecordsFallOutOfTheRing) {
    const uint64_t first = cdrom::timing_open(100, 1);
    for (int i = 0; i < CDROM_TIMING_RECORDS; ++i)
        cdrom::timing_open(100, 2);
    CdromTimingRecord r{};
    EXPECT_EQ(cdrom_timing_record(first, &r), 0) << "4,097 behind the total";
    EXPECT_EQ(cdrom_timing_record(first + 1, &r), 1);
    EXPECT_EQ(cdrom_timing_record(cdrom_timing_total(), &r), 0) << "not written yet";
    EXPECT_EQ(cdrom_timing_record(~uint64_t(0), &r), 0);
    EXPECT_EQ(cdrom_timing_record(first + 1, nullptr), 0);
}

TEST_F(CdromDiagnosticsTest, BurstsSplitAfterThirtyFramesAndListNewestFirst) {
    psx_set_frame_count(1000000);
    const uint32_t total = cdrom_get_burst_total();
    cdrom::burst_note_sector(0);
    psx_set_frame_count(psx_frame_count() + 30);
    cdrom::burst_note_sector(0); // 30 frames later: the same burst
    EXPECT_EQ(cdrom_get_burst_total(), total + 1);
    psx_set_frame_count(psx_frame_count() + 31);
    cdrom::burst_note_sector(0); // 31 frames later: a new one
    EXPECT_EQ(cdrom_get_burst_total(), total + 2);
    CdromBurst newest[1];
    ASSERT_EQ(cdrom_get_bursts(newest, 1), 1u);
    EXPECT_EQ(newest[0].start_frame, 1000061u);
    EXPECT_EQ(newest[0].sectors, 1u);
    for (int i = 0; i < 300; ++i) {
        psx_set_frame_count(psx_frame_count() + 100);
        cdrom::burst_note_sector(0);
    }
    std::vector<CdromBurst> all(500);
    EXPECT_EQ(cdrom_get_bursts(all.data(), 500), 128u);
    EXPECT_EQ(cdrom_get_bursts(all.data(), 0), 0u);
}

TEST_F(CdromDiagnosticsTest, LastSectorCopyStopsAtItsSize) {
    mount(write_iso(200).c_str());
    read_sectors(1);
    std::vector<uint8_t> out(512);
    CdromLastSectorInfo info{};
    EXPECT_EQ(cdrom_debug_copy_last_sector(2000, 512, out.data(), &info), 48u);
    EXPECT_EQ(info.last_size, 2048);
    EXPECT_EQ(info.lba, 30);
    EXPECT_EQ(out[0], uint8_t(disc_test::pattern_byte(30, 2000)));
    EXPECT_EQ(cdrom_debug_copy_last_sector(2048, 16, out.data(), nullptr), 0u);
    EXPECT_EQ(cdrom_debug_copy_last_sector(0, 16, nullptr, nullptr), 0u);
    const CdromSectorHistoryEntry* h = nullptr;
    ASSERT_GE(cdrom_debug_get_sector_history(&h), 1u);
    EXPECT_EQ(h[0].lba, 30);
    EXPECT_EQ(h[0].data_delivered, 1);
    EXPECT_EQ(h[0].bytes[5], uint8_t(disc_test::pattern_byte(30, 5)));
}

} // namespace

namespace {

// The netplay layer's answers while its CD-ROM bisect mode runs, at simulation tick 77.
int bisect_on() {
    return 1;
}
uint32_t tick_77() {
    return 77;
}

} // namespace

// Offline nothing is printed; with the bisect mode on, each command gives its ISSUE and DONE
// lines (and QUEUE when it waits), with the answer and the disc's track facts.
TEST_F(CdromDiagnosticsTest, BisectLinesOnlyWhileTheBisectModeRuns) {
    mount(write_iso(100).c_str());
    testing::internal::CaptureStderr();
    simple(0x13); // GetTN
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    const PsxStateHooks saved = g_layer_hooks.state;
    PsxStateHooks on = saved;
    on.netplay_cd_bisect = bisect_on;
    on.netplay_sim_tick = tick_77;
    psx_state_hooks_install(&on);
    testing::internal::CaptureStderr();
    simple(0x13);                      // GetTN
    simple(0x14, {0x01});              // GetTD of track 1
    command(0x02, {0x00, 0x02, 0x10}); // Setloc: its INT3 waits
    command(0x01);                     // Getstat, queued behind it
    ack();
    const std::string log = testing::internal::GetCapturedStderr();
    psx_state_hooks_install(&saved);

    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(log.substr(at, end - at));
    ASSERT_EQ(lines.size(), 9u) << log;
    const char* stages[] = {"ISSUE", "DONE",  "ISSUE", "DONE", "ISSUE",
                            "DONE",  "QUEUE", "ISSUE", "DONE"};
    const int commands[] = {0x13, 0x13, 0x14, 0x14, 0x02, 0x02, 0x01, 0x01, 0x01};
    for (size_t i = 0; i < lines.size(); ++i) {
        char head[64];
        std::snprintf(head, sizeof head, "corvane: rb cd-cmd %s sim=77 cyc=", stages[i]);
        EXPECT_EQ(lines[i].rfind(head, 0), 0u) << lines[i];
        char cmd[16];
        std::snprintf(cmd, sizeof cmd, " cmd=%02x ", commands[i]);
        EXPECT_NE(lines[i].find(cmd), std::string::npos) << lines[i];
        EXPECT_NE(lines[i].find(" resim=0"), std::string::npos) << lines[i];
    }
    // GetTN answers one track; GetTD of track 1 its start, LBA 0 (00:02 on the disc).
    EXPECT_NE(lines[1].find(" n=0 params=- "), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find(" rn=3 resp="), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find(",01,01 "), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find(" tracks=1 td_lba=-1 "), std::string::npos) << lines[1];
    EXPECT_NE(lines[3].find(" n=1 params=01 "), std::string::npos) << lines[3];
    EXPECT_NE(lines[3].find(" tracks=0 td_lba=0 "), std::string::npos) << lines[3];
    // Setloc 00:02:10 is LBA 10 once carried out; before it, the old target.
    EXPECT_NE(lines[5].find(" params=00,02,10 "), std::string::npos) << lines[5];
    EXPECT_NE(lines[5].find(" seek=00:02:10 lba=10 "), std::string::npos) << lines[5];
}

// At most 16 parameters are shown, however many the caller passes.
TEST_F(CdromDiagnosticsTest, BisectLineShowsAtMostSixteenParameters) {
    uint8_t params[40];
    for (int i = 0; i < 40; ++i)
        params[i] = uint8_t(0xA0 + i);
    char line[512];
    cd_bisect_cmd_line(line, sizeof line, "ISSUE", 0x1F, params, 40);
    const std::string text = line;
    EXPECT_NE(text.find(" cmd=1f n=16 params=a0,a1,a2,a3,a4,a5,a6,a7,a8,a9,aa,ab,ac,ad,ae,af "),
              std::string::npos)
        << text;
    line[0] = 'x';
    cd_bisect_cmd_line(line, 0, "ISSUE", 0x1F, params, 1); // no room: nothing written
    EXPECT_EQ(line[0], 'x');
}
