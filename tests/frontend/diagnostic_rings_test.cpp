#include "debug/diagnostic_rings.h"
#include "frontend/post_load_probe.h"
#include "debug/present_stats.h"
#include "core/session_values.h"
#include "gpu/gpu_internal.h"
#include "gpu/widescreen_config.h"
#include "tests/frontend/sine_measure.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

class DiagnosticRings : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        diagnostic_rings_reset();
        psx_set_frame_count(0);
    }
    void TearDown() override {
        diagnostic_rings_reset();
        psx_set_frame_count(0);
        TempDirTest::TearDown();
    }
    // What Python's own JSON reader makes of the text: sample count, first and last sample
    // frames, the header's count and maximum, or the parser's complaint.
    std::string read_by_python(const std::string& text) {
        const std::filesystem::path file = dir() / "profile.json";
        std::ofstream(file, std::ios::binary) << text;
        const std::string command =
            std::string(CORVANE_PYTHON) +
            " -c 'import sys, json\n"
            "d = json.load(open(sys.argv[1]))\n"
            "s = d[\"samples\"]\n"
            "print(len(s), s[0][\"f\"] if s else -1, s[-1][\"f\"] if s else -1, d[\"count\"],"
            " d[\"max_kb\"], d[\"stride\"], d[\"now\"][\"f\"])' " +
            file.string() + " 2>&1";
        return command_output(command);
    }
};

TEST_F(DiagnosticRings, StackProfileJsonListsTheHeldSamplesOldestFirst) {
    struct Case {
        uint32_t last_frame; // frames 0..last_frame noted, one sample per 128
        int buffer;
        const char* python_sees;
    };
    const Case cases[] = {
        {0, 64 * 1024, "1 0 0 1 10 128 0\n"},
        {128 * 3 + 5, 64 * 1024, "4 0 384 4 900 128 389\n"},
        // 513 samples: the first has been overwritten.
        {128 * 512, 64 * 1024, "512 128 65536 512 900 128 65536\n"},
        // A short buffer ends the list early but stays valid JSON.
        {128 * 512, 200, "5 128 640 512 900 128 65536\n"},
    };
    for (const Case& k : cases) {
        diagnostic_rings_reset();
        for (uint32_t f = 0; f <= k.last_frame; ++f)
            stack_profile_note(f, f == 7 ? 900 : 10 + f % 50);
        std::vector<char> buf(static_cast<size_t>(k.buffer), '\x7f');
        const int n = stack_profile_json(buf.data(), k.buffer);
        ASSERT_GT(n, 0);
        ASSERT_LT(n, k.buffer);
        ASSERT_EQ(buf[static_cast<size_t>(n)], '\0');
        EXPECT_EQ(read_by_python(std::string(buf.data(), static_cast<size_t>(n))), k.python_sees)
            << k.last_frame << " " << k.buffer;
    }

    // A buffer too short for the header: terminated, never overrun, length as written.
    char small[48];
    std::memset(small, '\x7f', sizeof small);
    const int n = stack_profile_json(small, 40);
    EXPECT_EQ(n, 39);
    EXPECT_EQ(small[39], '\0');
    EXPECT_EQ(small[40], '\x7f');
    EXPECT_EQ(std::string(small).rfind("{\"now\":{\"f\":65536,", 0), 0u);
    EXPECT_EQ(stack_profile_json(small, 0), 0);
}

TEST_F(DiagnosticRings, RingsHoldTheNewestRecordsOnly) {
    for (int i = 0; i < 5000; ++i) {
        psx_set_frame_count(0x100000000ull + static_cast<uint64_t>(i));
        present_ring_commit(i % 4, 320, 240, i % 4 == 0 ? 0 : 320);
    }
    ASSERT_EQ(present_ring_total(), 5000u);
    PresentRecord r;
    struct Case {
        uint64_t seq;
        int held;
    };
    for (const Case& k : {Case{4999, 1}, Case{5000 - 4096, 1}, Case{5000 - 4097, 0}, Case{5000, 0},
                          Case{UINT64_MAX, 0}, Case{0, 0}}) {
        EXPECT_EQ(present_ring_get(k.seq, &r), k.held) << k.seq;
        if (k.held) {
            EXPECT_EQ(r.frame, static_cast<uint32_t>(k.seq)); // low 32 bits of the frame
            EXPECT_EQ(r.kind, k.seq % 4);
            EXPECT_EQ(r.present_width, k.seq % 4 == 0 ? 0 : 320);
            EXPECT_EQ(r.display_height, 240);
        }
    }
    // The presenter corrects a fallen-back wide frame through the returned record.
    PresentRecord* last = present_ring_commit(2, 320, 240, 426);
    last->kind = 3;
    last->wide_fallback = 1;
    last->present_width = 320;
    ASSERT_EQ(present_ring_get(5000, &r), 1);
    EXPECT_EQ(r.kind, 3);
    EXPECT_EQ(r.wide_fallback, 1);

    for (uint32_t i = 0; i < 600; ++i)
        load_transition_commit(i, 1000 + i, i == 599 ? 70000 : i, 2, i & 1, 0);
    LoadTransition t;
    EXPECT_EQ(load_transition_total(), 600u);
    EXPECT_EQ(load_transition_get(599 - 512, &t), 0);
    ASSERT_EQ(load_transition_get(600 - 512, &t), 1);
    EXPECT_EQ(t.frame, 88u);
    ASSERT_EQ(load_transition_get(599, &t), 1);
    EXPECT_EQ(t.load_run, 65535);
    EXPECT_EQ(t.ms, 1599u);
    EXPECT_EQ(t.data_read, 1);
    EXPECT_EQ(t.loading, 1);
    EXPECT_EQ(load_transition_get(600, &t), 0);
}

TEST_F(DiagnosticRings, PresentRecordsCarryTheWidescreenLayersFigures) {
    GpuFrameStats* const fs = gpu_frame_stats();
    const uint32_t saved_tag = ws_frame_stamps()->last_tag,
                   saved_verts = ws_frame_stamps()->gte_prev_verts, saved_ovh = fs->ws_ovh_prev;
    struct Case {
        uint64_t frame;
        uint32_t tag, verts, ovh;
        int32_t since;
        uint16_t verts_out, ovh_out;
    };
    const Case cases[] = {
        {1000, 990, 1234, 7, 10, 1234, 7},
        {1000, 1000, 70000, 65535, 0, 65535, 65535}, // counts saturate at 16 bits
        {5, 9, 0, 0, -4, 0, 0},                      // a stamp from after a load back in time
        {0x180000000ull, 3, 1, 1, 0x7FFFFFFF, 1, 1}, // too far back to fit
    };
    for (const Case& c : cases) {
        psx_set_frame_count(c.frame);
        ws_frame_stamps()->last_tag = c.tag;
        ws_frame_stamps()->gte_prev_verts = c.verts;
        fs->ws_ovh_prev = c.ovh;
        present_ring_commit(3, 320, 240, 320);
        PresentRecord r;
        ASSERT_EQ(present_ring_get(present_ring_total() - 1, &r), 1);
        EXPECT_EQ(r.frames_since_tag, c.since) << c.frame;
        EXPECT_EQ(r.ws_gte_verts, c.verts_out) << c.frame;
        EXPECT_EQ(r.ws_ovh_prev, c.ovh_out) << c.frame;
        EXPECT_EQ(r.wide_fallback, 0);
    }
    ws_frame_stamps()->last_tag = saved_tag;
    ws_frame_stamps()->gte_prev_verts = saved_verts;
    fs->ws_ovh_prev = saved_ovh;
}

TEST_F(DiagnosticRings, TheProbePrintsItsFirstLinesEveryFifteenthAndEveryStall) {
    std::vector<int> printed;
    std::vector<int> expected;
    for (int n = 1; n <= 32; ++n)
        expected.push_back(n);
    for (int n = 45; n <= 300; n += 15)
        expected.push_back(n);
    for (int n = 1; n <= POST_LOAD_PROBE_FRAMES; ++n)
        if (post_load_probe_prints(n, POST_LOAD_PROBE_FRAMES - n, 0)) printed.push_back(n);
    EXPECT_EQ(printed, expected);
    EXPECT_TRUE(post_load_probe_prints(101, 199, 1));
    EXPECT_TRUE(post_load_probe_prints(299, 0, 0)); // the last step of a shortened run

    // PC tables: eight addresses at most, counts saturate.
    ProbePcTable t{};
    for (uint32_t i = 0; i < 10; ++i)
        probe_pc_note(&t, 0x80010000u + 4 * i);
    probe_pc_note(&t, 0x80010000u);
    t.hits[1] = 0xFFFFFFFFu;
    probe_pc_note(&t, 0x80010004u);
    EXPECT_EQ(t.used, 8);
    EXPECT_EQ(t.hits[0], 2u);
    EXPECT_EQ(t.hits[1], 0xFFFFFFFFu);

    ProbePcTable two{};
    probe_pc_note(&two, 0x80012340u);
    probe_pc_note(&two, 0xBFC00180u);
    probe_pc_note(&two, 0x80012340u);
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    probe_pc_dump(f, "stall_pcs", "end", &two);
    ProbePcTable empty{};
    probe_pc_dump(f, "live_pcs", "end", &empty);
    std::rewind(f);
    char line[256] = {};
    const size_t got = std::fread(line, 1, sizeof line - 1, f);
    std::fclose(f);
    EXPECT_EQ(std::string(line, got), "post_load_probe stall_pcs (end): 0x80012340\xC3\x97"
                                      "2 0xBFC00180\xC3\x97"
                                      "1\n");
}

} // namespace
