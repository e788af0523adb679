// Capture files: their text against a golden file and against Python's own reading of RAM, the
// history folder, the addendum, the records of DMA loads and the evidence kept before a load.
#include "capture_fixture.h"

#include "core/util/crc32.h"
#include "overlay/capture_state.h"

#include <gtest/gtest.h>

#include <thread>

namespace fs = std::filesystem;

namespace {

// RAM with a byte pattern and the evidence of four pieces of code: one inside the program area,
// two on either side of the boundary of the first 64 KiB, and one at the very end of RAM.
void paint_evidence() {
    for (uint32_t i = 0; i < 0x200000; ++i)
        ram[i] = uint8_t(i * 131 + 7);
    for (uint32_t a : {0x3C000u, 0x3C004u, 0x3C008u, 0x3C100u})
        CaptureTest::executed(a);
    CaptureTest::dispatched(0x3C000);
    CaptureTest::dispatched(0x3C100);
    CaptureTest::executed(0xFFFC);
    CaptureTest::executed(0x10000);
    CaptureTest::dispatched(0x10000);
    CaptureTest::executed(0x1FFFFC);
    CaptureTest::dispatched(0x1FFFFC);
}

constexpr const char* kCheckCapture = R"(import base64, json, sys
caps = json.load(open(sys.argv[1]))
ram = open(sys.argv[2], 'rb').read()
h = 0x14650FB0739D0383
for b in open(sys.argv[1], 'rb').read():
    h = ((h ^ b) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
out = ['%016X' % h]
for w in caps:
    start = int(w['load_addr'], 16) & 0x1FFFFFFF
    data = base64.b64decode(w['bytes_b64'], validate=True)
    assert len(data) == w['size'] and data == ram[start:start + w['size']], w['load_addr']
    for key in ('executed_pcs', 'dispatch_entry_pcs', 'seeds'):
        pcs = [int(p, 16) for p in w[key]]
        assert pcs == sorted(set(pcs)), key
        assert all(start <= (p & 0x1FFFFFFF) < start + w['size'] for p in pcs), key
    assert w['seeds'] == w['dispatch_entry_pcs'] and w['function_entry_pcs'] == []
    out.append('%s:%d:%s:%s' % (w['load_addr'], w['size'], ','.join(w['executed_pcs']),
                                ','.join(w['dispatch_entry_pcs'])))
print(' '.join(out))
)";

TEST_F(CaptureTest, CaptureTextIsTheGoldenFileAndPythonReadsRamBackFromIt) {
    EXPECT_EQ(overlay_capture_write_json(), 0u) << "nothing is written before the game's loads";
    EXPECT_FALSE(fs::exists(capture()));
    activate();
    paint_evidence();
    const uint64_t hash = overlay_capture_write_current("test", 0, 0x200000, 0);
    ASSERT_NE(hash, 0u);
    const std::string text = read_file_bytes(capture());
    const fs::path golden = fs::path(CORVANE_OVERLAY_TESTS) / "golden" / "capture_windows.json";
    if (std::getenv("CORVANE_UPDATE_GOLDEN")) write_text(golden, text);
    EXPECT_EQ(text, read_file_bytes(golden));

    write_text(dir() / "ram.bin", std::string(reinterpret_cast<const char*>(ram), 0x200000));
    // The pages at 15 and 16 are two windows (the first 64 KiB is one of its own); a window
    // keeps the word after its last page, with its evidence, except at the end of RAM.
    EXPECT_EQ(python(kCheckCapture,
                     "'" + capture().string() + "' '" + (dir() / "ram.bin").string() + "'"),
              hex16(hash) + " 0x8000F000:4100:0x8000FFFC,0x80010000:0x80010000 "
                            "0x80010000:4100:0x80010000:0x80010000 "
                            "0x8003C000:4100:0x8003C000,0x8003C004,0x8003C008,0x8003C100:"
                            "0x8003C000,0x8003C100 "
                            "0x801FF000:4096:0x801FFFFC:0x801FFFFC\n");
    EXPECT_TRUE(fs::exists(history() / (hex16(hash) + ".json")));
}

TEST_F(CaptureTest, EmptyEvidenceIsTheOpeningAndClosingTextAndMarginWidensThePages) {
    activate();
    ASSERT_NE(overlay_capture_write_current("t", 0, 0x200000, 1), 0u);
    EXPECT_EQ(read_file_bytes(capture()), "[\n\n]\n");
    // An executed page just outside the range counts only with the margin.
    executed(0x41000);
    ASSERT_NE(overlay_capture_write_current("t", 0x42000, 0x43000, 0), 0u);
    EXPECT_EQ(read_file_bytes(capture()), "[\n\n]\n");
    ASSERT_NE(overlay_capture_write_current("t", 0x42000, 0x43000, 1), 0u);
    EXPECT_NE(read_file_bytes(capture()).find("\"load_addr\": \"0x80041000\""), std::string::npos);
}

// A capture that did not reach the capture path has no hash: the file there is another one.
TEST_F(CaptureTest, AFailedWriteOfTheCaptureFileReportsNoHash) {
    activate();
    executed(0x3C000);
    fs::create_directories(capture()); // the capture file's name is taken by a folder
    EXPECT_EQ(overlay_capture_write_json(), 0u);
    const fs::path elsewhere = dir() / "no-such-folder" / "c.json";
    ASSERT_EQ(overlay_capture_set_path(elsewhere.c_str()), 1);
    EXPECT_EQ(overlay_capture_write_json(), 0u);
    EXPECT_EQ(overlay_capture_set_path(std::string(768, 'a').c_str()), 0) << "too long";
    EXPECT_STREQ(overlay_capture_path(), elsewhere.c_str());
}

constexpr const char* kCheckAddendum = R"(import json, os, sys
lines = open(sys.argv[1], 'rb').read().split(b'\n')
assert lines[-1] == b''
out = []
for n, raw in enumerate(lines[:-1], 1):
    o = json.loads(raw)
    assert o['game'] == 'SLUS-001_x_'
    assert o['session'].endswith('-p%d' % int(sys.argv[2]))
    if o['schema'] == 'corvane overlay capture addendum v1':
        assert isinstance(o['captures'], list)
        out.append('v1:%s:%s:%d:%d' % (o['reason'], o['fnv64'], len(o['captures']), o['sequence']))
    else:
        assert o['schema'] == 'corvane overlay capture addendum v2'
        assert os.path.basename(o['snapshot']).endswith('_%04d_%s.json' % (o['sequence'], o['fnv64']))
        out.append('v2:%s:%s:%d:%d' % (o['reason'], o['fnv64'], len(json.load(open(o['snapshot']))),
                                       o['sequence']))
print(' '.join(out))
)";

TEST_F(CaptureTest, HistoryKeepsEachCaptureOnceAndTheAddendumIsJsonLines) {
    activate();
    overlay_capture_configure_history(1, nullptr, "SLUS-001.x?");
    executed(0x3C000);
    const uint64_t a = overlay_capture_write_current("autocap", 0, 0x200000, 0);
    EXPECT_EQ(overlay_capture_write_current("autocap", 0, 0x200000, 0), a) << "same text";
    executed(0x50000);
    const uint64_t b = overlay_capture_write_json();
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, a);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(history()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected{hex16(a) + ".json", hex16(b) + ".json"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);

    // A history file of the same name with other bytes is kept; the capture goes beside it.
    write_text(history() / (hex16(b) + ".json"), "not this capture");
    EXPECT_EQ(overlay_capture_write_json(), b);
    EXPECT_EQ(read_file_bytes(history() / (hex16(b) + "-1.json")), read_file_bytes(capture()));

    // Durable copies in a persist folder make the lines name them.
    fs::create_directories(dir() / "persist");
    overlay_capture_configure_history(1, (dir() / "persist").c_str(), "SLUS-001.x?");
    executed(0x60000);
    const uint64_t c = overlay_capture_write_current("preserve-outgoing", 0, 0x200000, 0);
    ASSERT_NE(c, 0u);
    const std::string args = "'" + addendum().string() + "' " + std::to_string(getpid());
    // The sequence counts the lines of one configuration.
    EXPECT_EQ(python(kCheckAddendum, args), "v1:autocap:" + hex16(a) +
                                                ":1:1 v1:shutdown-or-manual:" + hex16(b) +
                                                ":2:2 v2:preserve-outgoing:" + hex16(c) + ":3:1\n");

    // A last line left unterminated gets its newline before the next line.
    std::ofstream(addendum(), std::ios::app) << "{\"torn\":";
    executed(0x70000);
    ASSERT_NE(overlay_capture_write_json(), 0u);
    const std::string text = read_file_bytes(addendum());
    EXPECT_NE(text.find("{\"torn\":\n{\"schema\":\"corvane overlay capture addendum v2\""),
              std::string::npos);
}

// Writers finish in any order: an older snapshot that commits late is kept in the history but
// does not replace the newer capture.
TEST_F(CaptureTest, ALateOlderSnapshotDoesNotReplaceTheNewerCapture) {
    activate();
    executed(0x3C000);
    CaptureSnapshot* older = capture_snapshot_create(0, 0x200000);
    executed(0x50000);
    CaptureSnapshot* newer = capture_snapshot_create(0, 0x200000);
    ASSERT_LT(older->sequence, newer->sequence);
    const auto commit = [](CaptureSnapshot* c) {
        return write_and_commit_snapshot(c->page_words, c->pages, c->dispatch_bitmap,
                                         c->exec_bitmap, c->ram, "autocap", c->sequence);
    };
    const uint64_t b = commit(newer);
    const std::string latest = read_file_bytes(capture());
    const uint64_t a = commit(older);
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(read_file_bytes(capture()), latest);
    EXPECT_TRUE(fs::exists(history() / (hex16(a) + ".json")));
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(capture().parent_path()))
        if (e.path().extension() == ".tmp") left.push_back(e.path().string());
    EXPECT_TRUE(left.empty()) << left[0];
    capture_snapshot_free(older);
    capture_snapshot_free(newer);
}

TEST_F(CaptureTest, DmaLoadsAreRecordedOnceAndTheNewerBytesWin) {
    const uint8_t one[4] = {1, 2, 3, 4}, two[4] = {5, 6, 7, 8};
    overlay_capture_set_enabled(1);
    overlay_capture_on_dma(0x1000, 4, one);
    EXPECT_EQ(overlay_capture_count(), 0u) << "before the game starts";
    activate();
    const uint32_t before = overlay_capture_count();
    overlay_capture_on_dma(0x2000, 4, one);
    overlay_capture_on_dma(0x2000, 4, one);
    overlay_capture_on_dma(0x2000, 4, two);
    EXPECT_EQ(overlay_capture_count(), before + 1);
    const uint8_t region[8] = {0, 0, 0, 0, 5, 6, 7, 8};
    EXPECT_EQ(overlay_capture_get_region_crc(0x1FFC, 8), crc32_compute(region, 8));
    // A record starting before the region is left out, even though it overlaps.
    EXPECT_EQ(overlay_capture_get_region_crc(0x2002, 4),
              crc32_compute(std::string(4, '\0').data(), 4));
}

TEST_F(CaptureTest, EvidenceIsKeptBeforeALoadOverwritesExecutedCode) {
    activate();
    overlay_capture_configure_history(1, nullptr, "G");
    // A load into pages that ran nothing keeps and clears nothing.
    executed(0x80000);
    dispatched(0x80000);
    overlay_capture_before_dma(0x90000, 0x800);
    EXPECT_NE(g_dirty_ram_exec_pc_bitmap[0x80000 >> 7], 0u);
    overlay_capture_wait_pending();
    EXPECT_FALSE(fs::exists(addendum()));

    // Over executed code: the pages' evidence goes to the preserve writer and is cleared.
    ASSERT_EQ(preserve_writer_start(), 1);
    overlay_capture_before_dma(0x80000 | 0x80000000u, 0x1800);
    EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[0x80000 >> 7], 0u);
    EXPECT_EQ(g_dirty_ram_dispatch_pc_bitmap[0x80000 >> 7], 0u);
    EXPECT_EQ(g_dirty_ram_exec_page_bitmap[0], 0u);
    overlay_capture_wait_pending(); // writes what is queued, then stops the writer
    std::string text = read_file_bytes(addendum());
    EXPECT_NE(text.find("\"reason\":\"preserve-outgoing\""), std::string::npos) << text;
    EXPECT_NE(text.find("0x80080000"), std::string::npos);

    // With no writer running the evidence is written at once.
    executed(0xA0000);
    overlay_capture_before_dma(0xA0000, 4);
    text = read_file_bytes(addendum());
    EXPECT_NE(text.find("\"reason\":\"preserve-sync-fallback\""), std::string::npos) << text;
}

TEST_F(CaptureTest, ThePreserveQueueIsBoundedAndFailedWritesAreGivenUp) {
    activate();
    executed(0x80000);
    {
        // The writer waits on the commit lock with the first snapshot; the queue fills.
        std::unique_lock<std::mutex> hold(g_capture.commit_mutex);
        int accepted = 0;
        for (int i = 0; i < 20; ++i) {
            CaptureSnapshot* s = capture_snapshot_create(0, 0x200000);
            ASSERT_NE(s, nullptr);
            if (preserve_queue_push(s)) {
                ++accepted;
            } else {
                capture_snapshot_free(s);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_GE(accepted, CAPTURE_PRESERVE_QUEUE_CAP);
        EXPECT_LE(accepted, CAPTURE_PRESERVE_QUEUE_CAP + 1);
    }
    overlay_capture_wait_pending();
    EXPECT_TRUE(fs::exists(capture()));

    // Writes that keep failing end with the writer's message rather than retrying forever.
    g_capture_preserve_retry_ms = 1;
    ASSERT_EQ(preserve_writer_start(), 1);
    fs::remove(capture());
    fs::create_directories(capture());
    testing::internal::CaptureStderr();
    ASSERT_EQ(preserve_queue_push(capture_snapshot_create(0, 0x200000)), 1);
    overlay_capture_wait_pending();
    const std::string err = testing::internal::GetCapturedStderr();
    g_capture_preserve_retry_ms = 100;
    EXPECT_NE(err.find("corvane: ERROR: outgoing overlay snapshot could not be "),
              std::string::npos)
        << err;
}

} // namespace
