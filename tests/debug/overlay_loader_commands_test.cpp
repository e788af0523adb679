// The overlay loader's shadow, fingerprint-map, continuation-probe and capture commands against
// golden replies over seeded state; the files they write are read back with Python's json module.
#include "core/code_coherence.h"
#include "core/cpu/cpu_state.h"
#include "core/memory.h"
#include "core/fntrace.h"
#include "core/cpu/interp_maps.h"
#include "trace/diagnostics_files.h"
#include "overlay/capture_dma.h"
#include "overlay/overlay_cache.h"
#include "overlay/overlay_capture.h"
#include "overlay/overlay_dumps.h"
#include "overlay/overlay_loader_state.h"
#include "overlay/overlay_native.h"
#include "overlay/overlay_native_state.h"
#include "tests/debug/child_process.h"
#include "tests/debug/command_golden.h"
#include "tests/debug/command_state_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class OverlayLoaderCommands : public DebugCommandState {
  protected:
    void SetUp() override {
        DebugCommandState::SetUp();
        reset_overlay();
        diag_ = dir() / "diag";
        debug_diagnostics_set_dir(diag_.c_str());
    }
    void TearDown() override {
        debug_diagnostics_set_dir(nullptr);
        reset_overlay();
        DebugCommandState::TearDown();
    }
    static void reset_overlay() {
        overlay_loader_reset();
        overlay_capture_reset();
        fntrace_set_game_range(0);
        std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
        std::memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
    }
    // What Python prints of `expression` over the JSON file `path` read as `r`.
    static std::string python_reads(const fs::path& path, const std::string& expression) {
        return run_command(CORVANE_PYTHON
                           " -c \"import json,sys\nr=json.load(open(sys.argv[1]))\nprint(" +
                           expression + ")\" '" + path.string() + "' 2>&1");
    }
    // Names in the folder ending in ".tmp".
    static int temporaries(const fs::path& folder) {
        int n = 0;
        for (const auto& e : fs::directory_iterator(folder))
            n += e.path().extension() == ".tmp";
        return n;
    }
    fs::path diag_;
};

std::string loader_error(const char* text) {
    return std::string(R"({"id":8,"ok":false,"error":")") + text + "\"}";
}

const char* const kProbeReset = R"("count":0,"chosen_addr":"0x00000000","ci":-2,)"
                                R"("chosen_nranges":-1,"cands_in_range":0,"crc_matched":-1,)"
                                R"("outcome":-1})";

TEST_F(OverlayLoaderCommands, ContinuationProbeArmsAtThePhysicalAddress) {
    const std::string reset = kProbeReset;
    expect_golden({
        {R"({"id":8,"cmd":"overlay_cps_probe"})",
         (R"({"id":8,"ok":true,"probe_pc":"0x00000000",)" + reset).c_str()},
        {R"({"id":8,"cmd":"overlay_cps_probe","addr":"0x80123456"})",
         (R"({"id":8,"ok":true,"probe_pc":"0x00123456",)" + reset).c_str()},
        // A quoted digit string is hexadecimal, an unquoted number its decimal value.
        {R"({"id":8,"cmd":"overlay_cps_probe","addr":"A0100000"})",
         (R"({"id":8,"ok":true,"probe_pc":"0x00100000",)" + reset).c_str()},
        {R"({"id":8,"cmd":"overlay_cps_probe","addr":4096})",
         (R"({"id":8,"ok":true,"probe_pc":"0x00001000",)" + reset).c_str()},
        // Text that is no address leaves the armed probe alone.
        {R"({"id":8,"cmd":"overlay_cps_probe","addr":"0x80zz"})",
         loader_error("addr must be a hexadecimal address").c_str()},
        {R"({"id":8,"cmd":"overlay_cps_probe","addr":""})",
         loader_error("addr must be a hexadecimal address").c_str()},
        {R"({"id":8,"cmd":"overlay_cps_probe"})",
         (R"({"id":8,"ok":true,"probe_pc":"0x00001000",)" + reset).c_str()},
        {R"({"id":8,"cmd":"overlay_cps_probe","addr":"0"})",
         (R"({"id":8,"ok":true,"probe_pc":"0x00000000",)" + reset).c_str()},
    });
}

TEST_F(OverlayLoaderCommands, ShadowDumpCarriesTheLoadersDivergenceRecords) {
    s_irq_policy.diff = 1;
    s_shadow.calls = 3;
    s_shadow.divergences = 1;
    ShadowDivergence& r = s_shadow.records[0];
    r = ShadowDivergence{};
    r.seq = 7;
    r.entry = 0x00100500;
    r.kind = r.index = r.reg = 2;
    r.reg_native = 6;
    r.reg_interp = 5;
    r.ram_off = -1;
    r.cycle_native = 100;
    r.cycle_interp = 120;
    r.trace_ops = r.replay_ops = 4;
    s_shadow.nrecords = 1;
    expect_golden({
        {R"({"id":8,"cmd":"overlay_shadow_dump"})",
         R"({"id":8,"ok":true,"shadow":{"diff_mode":1,"shadow_calls":3,"divergences":1,)"
         R"("skipped_device":0,"interior_gated":0,"in_shadow":0,"native_exec":1,"escapes":0,)"
         R"("escapes_native":0,"records":[{"seq":7,"addr":"0x00100500","kind":2,"index":2,)"
         R"("reg":2,"reg_native":"0x00000006","reg_interp":"0x00000005","hi":0,"lo":0,)"
         R"("ram_off":-1,"ram_native":"0x00000000","ram_interp":"0x00000000",)"
         R"("cycle_native":100,"cycle_interp":120,"trace_ops":4,"replay_ops":4,"trace_kind":0,)"
         R"("trace_pc":"0x00000000","trace_addr":"0x00000000","trace_expected":"0x00000000",)"
         R"("trace_actual":"0x00000000"}]}})"},
    });
}

// Every record at its widest passes 256 KiB: the dump stops early, whole, inside its buffer.
TEST_F(OverlayLoaderCommands, ShadowDumpOfEveryRecordStaysWholeInsideItsBuffer) {
    for (ShadowDivergence& r : s_shadow.records) {
        r = ShadowDivergence{};
        r.seq = r.cycle_native = r.cycle_interp = ~0ull;
        r.entry = r.reg_native = r.reg_interp = r.ram_native = r.ram_interp = 0xFFFFFFFFu;
        r.kind = r.index = r.reg = r.hi = r.lo = r.trace_kind = INT32_MIN;
        r.ram_off = INT64_MIN;
        r.trace_ops = r.replay_ops = 0xFFFFFFFFu;
    }
    s_shadow.nrecords = OVERLAY_SHADOW_RECORDS;
    const std::string reply = serve_request(R"({"id":8,"cmd":"overlay_shadow_dump"})");
    const std::string head = R"({"id":8,"ok":true,"shadow":)";
    ASSERT_EQ(reply.rfind(head, 0), 0u) << reply.substr(0, 200);
    EXPECT_LT(reply.size() - head.size() - 1, size_t(256 * 1024));
    const fs::path file = dir() / "shadow.json";
    std::ofstream(file) << reply;
    const std::string out =
        python_reads(file, "len(r['shadow']['records']) < 512, len(r['shadow']['records']) > 400, "
                           "r['shadow']['records'][-1]['ram_off']");
    EXPECT_EQ(out, "True True -9223372036854775808\n");
}

// A lazy-manifest entry of library `ci` at `entry` with one range, chained into its bucket.
void seed_lazy(int ci, uint32_t entry, uint32_t start, uint32_t len, uint32_t crc) {
    const int l = s_lazy_man_n++;
    LazyManifestEntry& m = s_lazy_man[l];
    m = LazyManifestEntry{};
    m.cache_index = ci;
    m.entry.entry = entry;
    m.entry.crc = crc;
    m.entry.valid = 1;
    m.entry.range_start[0] = start;
    m.entry.range_len[0] = len;
    m.entry.range_count = 1;
    m.check_state = 255;
    const uint32_t h = overlay_entry_hash(entry & 0x1FFFFFFFu);
    m.next_same_hash = s_lazy_entry_head[h];
    m.next_same_library = -1;
    s_lazy_entry_head[h] = l;
}

void seed_library(int ci, const char* path, uint32_t region, int funcs) {
    OverlayCacheEntry& c = s_cache_idx[ci];
    c = OverlayCacheEntry{};
    c.region = region;
    c.function_count = c.registered_count = funcs;
    std::snprintf(c.path, sizeof c.path, "%s", path);
    if (s_cache_idx_count <= ci) s_cache_idx_count = ci + 1;
}

// The lazy index is seeded by hand; it goes back to empty before the next test.
class OverlayLazyCommands : public OverlayLoaderCommands {
  protected:
    void SetUp() override {
        OverlayLoaderCommands::SetUp();
        std::fill(std::begin(s_lazy_entry_head), std::end(s_lazy_entry_head), -1);
        s_lazy_man_n = 0;
    }
    void TearDown() override {
        std::fill(std::begin(s_lazy_entry_head), std::end(s_lazy_entry_head), -1);
        s_lazy_man_n = 0;
        s_cache_idx_count = 0;
        dirty_ram_reset_for_boot();
        OverlayLoaderCommands::TearDown();
    }
};

// The lazy form lists only the entries at the address (the live CRC is zlib's CRC-32 of the range
// bytes), escapes library names, reads a damaged range count as no live bytes, and walks back over
// the pages written at run time to the region a lazy load would try.
TEST_F(OverlayLazyCommands, LazyFormListsTheManifestEntriesAtTheAddress) {
    std::memcpy(ram + 0x100000, "corvane!corvane!", 16);
    dirty_ram_mark_executable_range(0x100000, 0x2000);
    seed_library(0, "/cache/lib/00100000_6E573F63.so", 0x100000, 2);
    seed_library(1, "/cache/a\"b\\c.so", 0x101000, 1);
    seed_lazy(0, 0x80100008, 0x80100000, 16, 0x6E573F63);
    seed_lazy(1, 0x80100008, 0x80100000, 16, 0x12345678);
    seed_lazy(0, 0x80100010, 0x80100000, 32, 0);
    seed_lazy(1, 0x80101008, 0x80100000, 16, 0);
    s_lazy_man[3].entry.range_count = 99;
    seed_lazy(0, 0x80110008, 0x80100000, 16, 0); // shares the bucket only: never listed
    const std::string lazy_at_8 =
        R"({"id":8,"ok":true,"candidates":{"recovered_region":"0x00100000","entries":[)"
        R"({"li":1,"ci":1,"region":"0x00101000","file":"a\"b\\c.so","funcs":1,"indexed":1,)"
        R"("loaded":0,"crc":"0x12345678","live":"0x6E573F63","match":0,"contains":1},)"
        R"({"li":0,"ci":0,"region":"0x00100000","file":"00100000_6E573F63.so","funcs":2,)"
        R"("indexed":2,"loaded":0,"crc":"0x6E573F63","live":"0x6E573F63","match":1,)"
        R"("contains":1}]}})";
    const auto replies = expect_golden({
        {R"({"id":8,"cmd":"overlay_candidates","pc":"0x80100008","lazy":1})", lazy_at_8.c_str()},
        {R"({"id":8,"cmd":"overlay_candidates","pc":"0x00100008","lazy":1})", lazy_at_8.c_str()},
        {R"({"id":8,"cmd":"overlay_candidates","pc":"0x80101008","lazy":1})",
         R"({"id":8,"ok":true,"candidates":{"recovered_region":"0x00100000","entries":[)"
         R"({"li":3,"ci":1,"region":"0x00101000","file":"a\"b\\c.so","funcs":1,"indexed":1,)"
         R"("loaded":0,"crc":"0x00000000","live":"0x00000000","match":1,"contains":1}]}})"},
        // Above the written pages the walk stops at the address's own page.
        {R"({"id":8,"cmd":"overlay_candidates","pc":"0x80180000","lazy":1})",
         R"({"id":8,"ok":true,"candidates":{"recovered_region":"0x00180000","entries":[]}})"},
        // Without "lazy" (or with 0) the loader's candidates answer; there are none.
        {R"({"id":8,"cmd":"overlay_candidates","pc":"0x80100008","lazy":0})",
         R"({"id":8,"ok":true,"candidates":[]})"},
        {R"({"id":8,"cmd":"overlay_candidates","pc":"0x80100008"})",
         R"({"id":8,"ok":true,"candidates":[]})"},
        {R"({"id":8,"cmd":"overlay_candidates"})", R"({"id":8,"ok":true,"candidates":[]})"},
    });
    const fs::path file = dir() / "lazy.json";
    std::ofstream(file) << replies[0];
    EXPECT_EQ(python_reads(file, "[(e['file'], e['match']) for e in r['candidates']['entries']]"),
              "[('a\"b\\\\c.so', 0), ('00100000_6E573F63.so', 1)]\n");
}

// More entries at one address than 64 KiB holds: the lazy form stops early, whole, in its buffer.
TEST_F(OverlayLazyCommands, LazyFormOfManyEntriesStaysWholeInsideItsBuffer) {
    const std::string long_name = "/cache/" + std::string(300, '"');
    seed_library(0, long_name.c_str(), 0x100000, 1);
    for (int i = 0; i < 200; ++i)
        seed_lazy(0, 0x80100008, 0x80100000, 16, 0);
    const std::string reply =
        serve_request(R"({"id":8,"cmd":"overlay_candidates","pc":"0x80100008","lazy":1})");
    EXPECT_LT(reply.size(), size_t(64 * 1024 + 64));
    const fs::path file = dir() / "lazy_full.json";
    std::ofstream(file) << reply;
    EXPECT_EQ(python_reads(file, "40 < len(r['candidates']['entries']) < 200, "
                                 "len(r['candidates']['entries'][-1]['file'])"),
              "True 300\n");
}

// The map lands under the asked-for plain name in the diagnostics folder, with no temporary left.
TEST_F(OverlayLoaderCommands, FingerprintMapIsWrittenUnderAPlainNameOnly) {
    CPUState cpu{};
    OverlayRegsSnapshot in{};
    for (uint32_t i = 0; i < 3; ++i) {
        cpu.gpr[2] = i + 10;
        overlay_fp_log(0x80100000u + i * 4, &in, &cpu, int(i & 1));
    }
    const std::string too_long(512, 'a');
    const std::string too_long_request =
        R"({"id":8,"cmd":"overlay_fp_dump","path":")" + too_long + "\"}";
    const std::string longest(200, 'b'); // a name the host's file system takes whole
    const std::string longest_request =
        R"({"id":8,"cmd":"overlay_fp_dump","path":")" + longest + "\"}";
    const std::string longest_reply =
        R"({"id":8,"ok":true,"file":")" + longest + R"(","entries":3})";
    const std::string plain = loader_error("path must be a plain file name");
    expect_golden({
        {R"({"id":8,"cmd":"overlay_fp_dump"})",
         R"({"id":8,"ok":true,"file":"overlay_fp.json","entries":3})"},
        {R"({"id":8,"cmd":"overlay_fp_dump","path":"a&b;c $x.json"})",
         R"({"id":8,"ok":true,"file":"a&b;c $x.json","entries":3})"},
        {R"({"id":8,"cmd":"overlay_fp_dump","path":"fp é.json"})",
         R"({"id":8,"ok":true,"file":"fp é.json","entries":3})"},
        {longest_request.c_str(), longest_reply.c_str()},
        {too_long_request.c_str(), loader_error("path too long (at most 511 characters)").c_str()},
        {R"({"id":8,"cmd":"overlay_fp_dump","path":"../up.json"})", plain.c_str()},
        {R"({"id":8,"cmd":"overlay_fp_dump","path":"/tmp/fp.json"})", plain.c_str()},
        {R"({"id":8,"cmd":"overlay_fp_dump","path":"a/b.json"})", plain.c_str()},
        {R"({"id":8,"cmd":"overlay_fp_dump","path":".."})", plain.c_str()},
        {R"({"id":8,"cmd":"overlay_fp_dump","path":"C:fp.json"})", plain.c_str()},
        {R"({"id":8,"cmd":"overlay_fp_dump","path":"a\\b.json"})", plain.c_str()},
        {R"({"id":8,"cmd":"overlay_fp_dump","path":""})", plain.c_str()},
        {R"({"id":8,"cmd":"overlay_fp_write"})",
         R"({"id":8,"ok":true,"file":"overlay_fp.json","records":3})"},
    });
    for (const char* name : {"overlay_fp.json", "a&b;c $x.json", "fp é.json"})
        EXPECT_EQ(python_reads(diag_ / name, "len(r), [x['seq'] for x in r], "
                                             "[x['out_regs'][2] for x in r], r[1]['native'], "
                                             "r[2]['addr'], len(r[0]['in_regs'])"),
                  "3 [0, 1, 2] ['0x0000000A', '0x0000000B', '0x0000000C'] 1 0x00100008 34\n")
            << name;
    EXPECT_TRUE(fs::exists(diag_ / longest));
    EXPECT_EQ(temporaries(diag_), 0);
    EXPECT_FALSE(fs::exists(dir() / "up.json"));
    EXPECT_FALSE(fs::exists("overlay_fp.json")) << "nothing is written beside the program";
}

// A folder that cannot be made is an error reply, and the file there before is untouched.
TEST_F(OverlayLoaderCommands, FingerprintMapThatCannotBeWrittenIsAnError) {
    std::ofstream(dir() / "blocker") << "a file, not a folder";
    debug_diagnostics_set_dir((dir() / "blocker" / "diag").c_str());
    expect_golden({
        {R"({"id":8,"cmd":"overlay_fp_dump","path":"fp.json"})",
         loader_error("cannot write fp.json").c_str()},
        {R"({"id":8,"cmd":"overlay_fp_write"})",
         loader_error("cannot write overlay_fp.json").c_str()},
    });
}

TEST_F(OverlayLoaderCommands, CaptureDumpWritesTheCaptureFileNow) {
    const fs::path capture = dir() / "caps" / "overlay_captures.json";
    fs::create_directories(capture.parent_path());
    ASSERT_EQ(overlay_capture_set_path(capture.c_str()), 1);
    // Before the game's first load nothing is held and nothing written.
    expect_golden({
        {R"({"id":8,"cmd":"overlay_capture_dump"})", R"({"id":8,"ok":true,"capture_entries":0})"},
    });
    EXPECT_FALSE(fs::exists(capture));
    CPUState cpu{};
    fntrace_set_game_range(0x80010000);
    fntrace_mark_game_started(&cpu);
    overlay_capture_set_enabled(1);
    overlay_capture_on_dma(0x1F0000, 4, ram + 0x1F0000);
    overlay_capture_on_dma(0x1E0000, 8, ram + 0x1E0000);
    overlay_capture_on_dma(0x1F0000, 4, ram + 0x1F0000); // the same load again is one record
    // One word of the loaded page ran: the capture holds that page as its one window.
    const uint32_t word = 0x1F0010 >> 2;
    g_dirty_ram_exec_pc_bitmap[word >> 5] |= 1u << (word & 31);
    g_dirty_ram_exec_page_bitmap[0x1F0 >> 5] |= 1u << (0x1F0 & 31);
    expect_golden({
        {R"({"id":8,"cmd":"overlay_capture_dump"})", R"({"id":8,"ok":true,"capture_entries":2})"},
    });
    EXPECT_EQ(python_reads(capture, "len(r), r[0]['load_addr'], r[0]['executed_pcs']"),
              "1 0x801F0000 ['0x801F0010']\n");
    // A capture path whose folder is gone fails the write, and the reply says so.
    ASSERT_EQ(overlay_capture_set_path((dir() / "gone" / "c.json").c_str()), 1);
    expect_golden({
        {R"({"id":8,"cmd":"overlay_capture_dump"})",
         loader_error("capture file write failed").c_str()},
    });
}

} // namespace
