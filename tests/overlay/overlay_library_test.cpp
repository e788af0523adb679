// Loading fixture libraries: the cache scan and interface check, refusals and their messages,
// duplicate pairs, candidate states against live RAM, the callback table and the export walk.
#include "overlay_fixture.h"

#include "core/cpu/cycle_clock.h"
#include "overlay/overlay_native.h"
#include "platform/shared_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Four little-endian instruction words at a RAM offset.
void put_words(uint32_t offset, const std::vector<uint32_t>& words) {
    for (uint32_t w : words) {
        for (int i = 0; i < 4; ++i)
            ram[offset++] = uint8_t(w >> (8 * i));
    }
}

constexpr uint32_t kNop = 0, kAddiu = 0x24420001; // addiu v0, v0, 1
constexpr uint32_t kJrRa = 0x03E00008;

class LibraryTest : public OverlayTest {
  protected:
    // The candidates registered for a physical entry, head first.
    static std::vector<int> chain(uint32_t physical) {
        std::vector<int> out;
        for (int c = overlay_loader_candidate_head(physical); c >= 0; c = s_cand[c].next)
            out.push_back(c);
        return out;
    }
    static std::string msg() { return overlay_loader_last_msg(); }
};

TEST_F(LibraryTest, InterfaceCheckDropsStaleLibrariesUntilTheyAreReplaced) {
    const fs::path gcc = tier_dir("gcc");
    const fs::path good = gcc / "00010000_00000001.so", stale = gcc / "00020000_00000002.so";
    build_library(good, "'-DFIX_FUNCS=X(80010000)'");
    build_library(stale, "-DFIX_ABI=20 '-DFIX_FUNCS=X(80020000)'");
    write_text(manifest_of(good), "F 80010000 0\nR 80010000 8\n");
    write_text(manifest_of(stale), "F 80020000 0\nR 80020000 8\n");
    const fs::path marker = gcc / ".abi_00000015.ok";

    init_loader();
    ASSERT_EQ(s_cache_idx_count, 1);
    EXPECT_EQ(fs::path(s_cache_idx[0].path), good);
    EXPECT_EQ(s_cache_idx[0].kind, 2);
    EXPECT_EQ(s_cache_idx[0].function_count, 1);
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_TRUE(fs::exists(stale)) << "the cache is never pruned by the runtime";
    EXPECT_EQ(overlay_loader_is_candidate(0x80010000), 1) << "lazy entries mark the exact bitmap";
    EXPECT_EQ(overlay_loader_is_candidate(0x80020000), 0);

    build_library(stale, "'-DFIX_FUNCS=X(80020000)'");
    overlay_loader_rescan();
    EXPECT_EQ(s_cache_idx_count, 2);
    EXPECT_TRUE(fs::exists(marker));
    EXPECT_EQ(overlay_loader_is_candidate(0x80020000), 1);
    EXPECT_EQ(s_lazy_man_n, 2);
    EXPECT_EQ(overlay_loader_lazy_manifest_count(), 2);
    EXPECT_EQ(overlay_loader_lazy_manifest_overflow(), 0);
}

// Callers keep an address's answer while the entries' generation stands: every way the answer
// changes (start-up with a library's lazy entries, a rescan that finds another, reset) moves it.
TEST_F(LibraryTest, EveryChangeOfCandidacyMovesTheEntriesGeneration) {
    const fs::path gcc = tier_dir("gcc");
    const fs::path first = gcc / "00010000_00000001.so", second = gcc / "00020000_00000002.so";
    build_library(first, "'-DFIX_FUNCS=X(80010000)'");
    write_text(manifest_of(first), "F 80010000 0\nR 80010000 8\n");
    uint32_t gen = g_overlay_entries_gen;
    init_loader();
    EXPECT_EQ(overlay_loader_is_candidate(0x80010000), 1);
    EXPECT_NE(g_overlay_entries_gen, gen) << "start-up";

    build_library(second, "'-DFIX_FUNCS=X(80020000)'");
    write_text(manifest_of(second), "F 80020000 0\nR 80020000 8\n");
    gen = g_overlay_entries_gen;
    overlay_loader_rescan();
    EXPECT_EQ(overlay_loader_is_candidate(0x80020000), 1);
    EXPECT_NE(g_overlay_entries_gen, gen) << "rescan";

    gen = g_overlay_entries_gen;
    overlay_loader_reset();
    EXPECT_EQ(overlay_loader_is_candidate(0x80010000), 0);
    EXPECT_NE(g_overlay_entries_gen, gen) << "reset";
    EXPECT_NE(g_overlay_entries_gen, 0u);
}

TEST_F(LibraryTest, RefusalsAreNamedInTheLastMessage) {
    const fs::path d = dir() / "lib";
    struct Case {
        const char* what;
        std::string defines, manifest;
        std::string expect; // with %s for the library path
    } cases[] = {
        {"interface version", "-DFIX_ABI=20 '-DFIX_FUNCS=X(80010000)'",
         "F 80010000 0\nR 80010000 8\n",
         "ABI/flavor mismatch in %s: dll=0x14 runtime=0x15 \xE2\x80\x94 rejecting without pathname "
         "deletion"},
        {"no interface export", "-DFIX_NO_ABI '-DFIX_FUNCS=X(80010000)'",
         "F 80010000 0\nR 80010000 8\n",
         "ABI/flavor mismatch in %s: dll=0x0 runtime=0x15 \xE2\x80\x94 rejecting without pathname "
         "deletion"},
        {"pair export without pair line", "-DFIX_PAIR=5 '-DFIX_FUNCS=X(80010000)'",
         "F 80010000 0\nR 80010000 8\n",
         "DLL/manifest pair mismatch in %s -- rejecting without deleting (publication may be in "
         "progress)"},
        {"pair line with another id", "-DFIX_PAIR=5 '-DFIX_FUNCS=X(80010000)'",
         "P 6\nF 80010000 0\nR 80010000 8\n",
         "DLL/manifest pair mismatch in %s -- rejecting without deleting (publication may be in "
         "progress)"},
        {"no init", "-DFIX_NO_INIT '-DFIX_FUNCS=X(80010000)'", "F 80010000 0\nR 80010000 8\n",
         "no overlay_init in %s"},
        {"missing function", "'-DFIX_FUNCS=X(80010000)'",
         "F 80010000 0\nR 80010000 8\nF 80010100 0\nR 80010100 8\n",
         "manifest/export mismatch in %s: missing func_80010100 -- rejecting whole DLL"},
        {"no flush", "-DFIX_NO_FLUSH '-DFIX_FUNCS=X(80010000)'", "F 80010000 0\nR 80010000 8\n",
         "no ABI-v11 cycle flush export in %s"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const fs::path lib = d / ("case" + std::to_string(n++)) / "00010000_00000001.so";
        build_library(lib, c.defines);
        write_text(manifest_of(lib), c.manifest);
        EXPECT_EQ(load_one_dll(lib.c_str(), nullptr), 0) << c.what;
        std::string expect = c.expect;
        expect.replace(expect.find("%s"), 2, lib.string());
        EXPECT_EQ(msg(), expect) << c.what;
        EXPECT_FALSE(overlay_loaded_path_listed(lib.c_str())) << c.what;
    }
    EXPECT_EQ(s_cand_n, 0);

    const fs::path bare = d / "bare" / "00010000_00000001.so";
    build_library(bare, "'-DFIX_FUNCS=X(80010000)'");
    EXPECT_EQ(load_one_dll(bare.c_str(), nullptr), 0);
    EXPECT_EQ(msg(), "no/empty manifest " + manifest_of(bare).string() +
                         " \xE2\x80\x94 DLL left to interpreter");
}

TEST_F(LibraryTest, DuplicatePairIsAnAliasThatRegistersNothing) {
    put_words(0x10000, {kAddiu, kJrRa, kNop});
    const std::string manifest =
        "# corvane overlay provenance hosted-v1\nP 77\nF 80010000 0\nR 80010000 c\n";
    const fs::path a = dir() / "a" / "00010000_00000001.so",
                   b = dir() / "b" / "00010000_00000001.so";
    for (const fs::path& lib : {a, b}) {
        build_library(lib, "-DFIX_PAIR=0x77 '-DFIX_FUNCS=X(80010000)'");
        write_text(manifest_of(lib), manifest);
    }
    EXPECT_EQ(load_one_dll(a.c_str(), nullptr), 1);
    EXPECT_EQ(load_one_dll(b.c_str(), nullptr), -1);
    EXPECT_EQ(msg(), "validated duplicate overlay pair in " + b.string() +
                         " -- reusing canonical candidate bundle");
    EXPECT_EQ(s_cand_n, 1);
    EXPECT_EQ(s_alias_count, 1u);
    EXPECT_EQ(overlay_loader_pair_aliases(), 1u);
    EXPECT_EQ(s_ndlls, 1);
    EXPECT_TRUE(overlay_loaded_path_listed(b.c_str()));

    // Another provenance, or other entries, is no alias.
    const fs::path c = dir() / "c" / "00010000_00000001.so";
    build_library(c, "-DFIX_PAIR=0x77 '-DFIX_FUNCS=X(80010000)'");
    write_text(manifest_of(c),
               "# corvane overlay provenance orphan-v1\nP 77\nF 80010000 0\nR 80010000 c\n");
    EXPECT_EQ(load_one_dll(c.c_str(), nullptr), 1);
    EXPECT_EQ(s_cand_n, 2);
}

// Candidate states follow the code's CRC-32 as Python's zlib computes it, and the delay-slot rule.
TEST_F(LibraryTest, CandidateStatesFollowLiveRam) {
    put_words(0x10000, {kAddiu, kAddiu, kJrRa, kNop}); // sound function
    put_words(0x10100, {kAddiu, kNop, kAddiu, kJrRa}); // jump in its last word
    put_words(0x10200, {kAddiu, kJrRa, kNop, kNop});   // right code, wrong CRC in the manifest
    auto python_crc = [&](uint32_t offset, uint32_t length) {
        write_text(dir() / "code.bin",
                   std::string(reinterpret_cast<const char*>(ram + offset), length));
        const std::string out = shell_output(
            std::string(CORVANE_PYTHON) +
            " -c \"import zlib,sys; print('%08x' % zlib.crc32(open(sys.argv[1],'rb').read()))\" " +
            (dir() / "code.bin").string());
        return out.substr(0, 8);
    };
    std::ostringstream m;
    m << "F 80010000 " << python_crc(0x10000, 16) << "\nR 80010000 10\n";
    m << "F 80010100 " << python_crc(0x10100, 16) << "\nR 80010100 10\n";
    m << "F 80010200 "
      << "0badc0de"
      << "\nR 80010200 10\n";
    m << "F 80010300 0\nR 80010300 8\nR 80010304 8\n"; // overlapping ranges: not registered
    m << "F 80010400 " << python_crc(0x10400, 8) << "\nR 80010400 8\n"; // zeros
    const fs::path lib = dir() / "lib" / "00010000_00000001.so";
    build_library(
        lib,
        "'-DFIX_FUNCS=X(80010000) X(80010100) X(80010200) X(80010300) X(80010400) X(80010500)'");
    write_text(manifest_of(lib), m.str());
    EXPECT_EQ(load_one_dll(lib.c_str(), nullptr), 4);
    EXPECT_EQ(msg(), "loaded " + lib.string() + " -> 4 candidates (1 no-manifest)");
    struct Expect {
        uint32_t entry;
        int state;
    } expect[] = {{0x10000, 0}, {0x10100, 1}, {0x10200, 1}, {0x10400, 0}};
    for (const Expect& e : expect) {
        const std::vector<int> c = chain(e.entry);
        ASSERT_EQ(c.size(), 1u) << std::hex << e.entry;
        EXPECT_EQ(s_cand[c[0]].state, e.state) << std::hex << e.entry;
        EXPECT_EQ(s_cand[c[0]].owner, 0);
        EXPECT_EQ(overlay_loader_is_candidate(0x80000000u | e.entry), 0) << "inactive loader";
    }
    EXPECT_TRUE(chain(0x10300).empty());
    EXPECT_EQ(s_valid_cand_n, 2);
    EXPECT_EQ(s_no_manifest_total, 1u);
}

TEST_F(LibraryTest, HigherTierComesFirstInTheChain) {
    put_words(0x10000, {kJrRa, kNop});
    const std::string manifest = "F 80010000 0\nR 80010000 8\n";
    const fs::path tcc = dir() / "tcc" / "00010000_00000001.so",
                   gcc = dir() / "gcc" / "00010000_00000001.so",
                   other = dir() / "x" / "00010000_00000001.so";
    for (const fs::path& lib : {tcc, gcc, other}) {
        build_library(lib, "'-DFIX_FUNCS=X(80010000)'");
        write_text(manifest_of(lib), manifest);
        EXPECT_EQ(load_one_dll(lib.c_str(), nullptr), 1);
    }
    const std::vector<int> c = chain(0x10000);
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(s_cand[c[0]].tier, 2);
    EXPECT_EQ(s_cand[c[1]].tier, 1);
    EXPECT_EQ(s_cand[c[2]].tier, 0);
}

TEST_F(LibraryTest, RuntimeSlotAdvancesTheGuestClock) {
    put_words(0x10000, {kJrRa, kNop});
    const fs::path lib = tier_dir("gcc") / "00010000_00000001.so";
    build_library(lib, "-DFIX_CYCLES=1234 '-DFIX_FUNCS=X(80010000)'");
    write_text(manifest_of(lib), "F 80010000 0\nR 80010000 8\n");
    init_loader();
    EXPECT_EQ(s_callbacks.advance_cycles, &psx_advance_cycles);
    EXPECT_EQ(s_callbacks.reserved, nullptr);
    EXPECT_EQ(overlay_loader_is_candidate(0x80010000), 1);
    EXPECT_EQ(load_one_dll(s_cache_idx[0].path, nullptr), 1);
    const std::vector<int> c = chain(0x10000);
    ASSERT_EQ(c.size(), 1u);
    CPUState cpu{};
    const uint64_t before = psx_get_cycle_count();
    s_cand[c[0]].fn(&cpu);
    EXPECT_EQ(psx_get_cycle_count() - before, 1234u);
    EXPECT_NE(s_dll_flush[0], nullptr);
}

TEST_F(LibraryTest, ExportWalkMatchesReadelf) {
    const fs::path lib = dir() / "lib" / "00010000_00000001.so";
    build_library(lib, "-DFIX_PAIR=3 '-DFIX_FUNCS=X(80010000) X(80012340) X(8001FFFC)'");
    void* h = platform::library_open(lib.c_str());
    ASSERT_NE(h, nullptr);
    std::vector<std::string> walked;
    ASSERT_TRUE(platform::library_exports(h, [&](const char* name, void* address) {
        walked.push_back(name);
        EXPECT_EQ(address, platform::library_symbol(h, name)) << name;
    }));
    struct stat st {};
    ASSERT_EQ(stat(lib.c_str(), &st), 0);
    unsigned long long device = 0, inode = 0;
    ASSERT_TRUE(platform::library_file_identity(h, &device, &inode));
    EXPECT_EQ(device, st.st_dev);
    EXPECT_EQ(inode, st.st_ino);
    platform::library_close(h);
    // readelf's table: "Num: Value Size Type Bind Vis Ndx Name"; defined symbols only.
    std::istringstream table(
        shell_output(std::string(CORVANE_READELF) + " --wide --dyn-syms '" + lib.string() + "'"));
    std::vector<std::string> listed;
    for (std::string line; std::getline(table, line);) {
        std::istringstream f(line);
        std::string num, value, size, type, bind, vis, ndx, name;
        if (!(f >> num >> value >> size >> type >> bind >> vis >> ndx >> name) || num == "Num:" ||
            num.back() != ':')
            continue;
        if (ndx == "UND" || type == "SECTION" || type == "FILE" || type == "TLS") continue;
        listed.push_back(name.substr(0, name.find('@')));
    }
    EXPECT_EQ(walked, listed);
    for (const char* expected : {"overlay_abi", "overlay_init", "overlay_pair_id", "func_8001FFFC"})
        EXPECT_NE(std::find(walked.begin(), walked.end(), expected), walked.end()) << expected;
}

TEST_F(LibraryTest, PublishedLibrariesMustLieInsideTheCacheRoot) {
    put_words(0x10000, {kJrRa, kNop});
    const fs::path inside = tier_dir("gcc") / "00010000_00000001.so";
    const fs::path outside = dir() / "elsewhere" / "00010000_00000001.so";
    const fs::path badname = tier_dir("gcc") / "00010000-00000001.so";
    for (const fs::path& lib : {inside, outside, badname}) {
        build_library(lib, "'-DFIX_FUNCS=X(80010000)'");
        write_text(manifest_of(lib), "F 80010000 0\nR 80010000 8\n");
    }
    // A link inside the root that leads out of it, and a path that climbs out with "..".
    fs::create_symlink(outside, tier_dir("gcc") / "00020000_00000002.so");
    const fs::path climbing =
        tier_dir("gcc") / ".." / ".." / ".." / ".." / ".." / "elsewhere" / "00010000_00000001.so";
    // A sibling directory whose name merely starts with the root's.
    const fs::path sibling = root().string() + "2/00010000_00000001.so";
    build_library(sibling, "'-DFIX_FUNCS=X(80010000)'");
    init_loader();
    char canon[OVERLAY_PATH_CAP];
    struct Case {
        fs::path path;
        int valid;
    } cases[] = {
        {inside, 1},
        {outside, 0},
        {badname, 0},
        {tier_dir("gcc") / "00020000_00000002.so", 0},
        {climbing, 0},
        {sibling, 0},
        {tier_dir("gcc") / "ffff0000_00000009.so", 0}, // does not exist
    };
    for (const Case& c : cases) {
        EXPECT_EQ(published_path_valid(c.path.c_str(), canon), c.valid) << c.path;
        PreparedOverlayLibrary* p = overlay_loader_prepare_published(c.path.c_str());
        EXPECT_EQ(p != nullptr, c.valid == 1) << c.path;
        overlay_loader_discard_prepared(p);
    }
    PreparedOverlayLibrary* p = overlay_loader_prepare_published(inside.c_str());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(fs::path(p->path), inside);
    EXPECT_EQ(overlay_loader_commit_published(p), 1);
    p = overlay_loader_prepare_published(inside.c_str());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(overlay_loader_commit_published(p), 0) << "already loaded";
    overlay_loader_discard_prepared(overlay_loader_prepare_published(inside.c_str()));
    EXPECT_EQ(s_cand_n, 1);
}

TEST_F(LibraryTest, GameIdThatWouldLeaveTheCacheRootIsRefused) {
    for (const char* id : {"../GAME", "a/b", "a\\b", "..", "GAME.."}) {
        reset_overlay_world();
        overlay_loader_init(root().c_str(), id, kConfigHash);
        EXPECT_EQ(std::string(overlay_loader_last_msg()).rfind("overlay cache: game id", 0), 0u)
            << id;
        char out[OVERLAY_PATH_CAP];
        EXPECT_EQ(overlay_cache_tier_dir("gcc", out, sizeof out), 0) << id;
        EXPECT_EQ(s_active, 1) << "the loader still runs, with no cache";
    }
    EXPECT_FALSE(fs::exists(root().parent_path() / "GAME" / "datashards"));
    EXPECT_FALSE(fs::exists(root() / "a"));
}

TEST_F(LibraryTest, BiosResidentLibrariesArePreloaded) {
    put_words(0x10000, {kJrRa, kNop});
    const fs::path lib = tier_dir("tcc") / "00010000_00000001.so";
    build_library(lib, "'-DFIX_FUNCS=X(80010000)'");
    write_text(manifest_of(lib), "F 80010000 0\nR 80010000 8\n");
    fs::path marker = lib;
    write_text(marker.replace_extension(".resident"), "header corvane bios resident shard v1\n");
    setenv("PSX_OVERLAY_CACHE_INVENTORY", "1", 1);
    testing::internal::CaptureStderr();
    init_loader();
    unsetenv("PSX_OVERLAY_CACHE_INVENTORY");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "overlay cache scan: 1 shared library file(s) indexed [arch=linux-x64]\n"
              "  [0] 00010000_00000001.so (region=0x00010000, functions=1, BIOS-resident)\n");
    ASSERT_EQ(s_cache_idx_count, 1);
    EXPECT_EQ(s_cache_idx[0].bios_resident, 1);
    EXPECT_EQ(s_cache_idx[0].kind, 1);
    EXPECT_TRUE(overlay_loaded_path_listed(lib.c_str()));
    EXPECT_EQ(msg(), "preloaded 1 exact-guarded BIOS resident shard(s), 1 candidates");
    EXPECT_EQ(s_cand[0].tier, 1);
}

TEST_F(LibraryTest, OtherCacheTagIsReported) {
    const fs::path other = root() / "GAME" / "gcc" / "linux-x64" / "cg10_02d0cdcc_gc0000beef_f0" /
                           "00010000_00000001.so";
    write_text(other, "x");
    init_loader();
    EXPECT_EQ(s_cache_idx_count, 0);
    EXPECT_NE(msg().find("OVERLAY CACHE HASH MISMATCH: this build reads "
                         "gcc/cg10_02d0cdcc_gc00001234_f0 but shards "
                         "exist under gcc/cg10_02d0cdcc_gc0000beef_f0"),
              std::string::npos)
        << msg();
}

} // namespace

namespace {

TEST_F(LibraryTest, CandidateTableShortfallSuppressesOrRefusesWholeLibraries) {
    std::string manifest, funcs;
    for (int i = 0; i < 10; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "F %08X 0\nR %08X 8\n", 0x80010000 + 16 * i,
                      0x80010000 + 16 * i);
        manifest += line;
        std::snprintf(line, sizeof line, "X(%08X) ", 0x80010000 + 16 * i);
        funcs += line;
    }
    const fs::path cached = tier_dir("gcc") / "00010000_00000001.so";
    const fs::path loose = dir() / "loose" / "00010000_00000001.so";
    for (const fs::path& lib : {cached, loose}) {
        build_library(lib, "'-DFIX_FUNCS=" + funcs + "'");
        write_text(manifest_of(lib), manifest);
    }
    init_loader();
    s_cand_n = OVERLAY_CAND_CAP - 8; // 32,760 records in use

    EXPECT_EQ(load_one_dll(cached.c_str(), nullptr), 0);
    EXPECT_EQ(msg(), "*** CANDIDATE TABLE SHORTFALL (32768): suppressing " + cached.string() +
                         " (10 manifest candidates, 8 slots remain); native coverage is falling "
                         "back to the interpreter");
    EXPECT_EQ(s_cache_idx[0].suppressed, 1);
    EXPECT_EQ(s_cand_overflow, 10u);
    EXPECT_FALSE(overlay_loaded_path_listed(cached.c_str()));

    EXPECT_EQ(load_one_dll(loose.c_str(), nullptr), 0);
    EXPECT_EQ(
        msg(),
        "*** CANDIDATE TABLE SHORTFALL (32768): rejecting complete " + loose.string() +
            " pair (10 manifest candidates); native coverage is falling back to the interpreter");
    EXPECT_EQ(s_cand_overflow, 20u);
    EXPECT_EQ(overlay_loader_candidate_overflow(), 20u);
    EXPECT_EQ(s_cand_n, OVERLAY_CAND_CAP - 8);
}

TEST_F(LibraryTest, StartUpSwitches) {
    setenv("PSX_NATIVE_BLOCK", "0x80010000, 0xA0010000\t0 0x1f000", 1);
    setenv("PSX_OVERLAY_IRQ_RATELIMIT", "0", 1);
    init_loader();
    EXPECT_EQ(s_native_block_n, 2);
    EXPECT_EQ(s_native_block[0], 0x10000u);
    EXPECT_EQ(s_native_block[1], 0x1F000u);
    EXPECT_EQ(s_irq_policy.ratelimit, 1u) << "a rate limit of 0 checks every time";
    EXPECT_EQ(msg(), "PSX_OVERLAY_IRQ_RATELIMIT set: native overlay IRQ checks every 1 call(s)");

    reset_overlay_world();
    setenv("PSX_OVERLAY_IRQ_SUPPRESS", "1", 1);
    setenv("PSX_OVERLAY_IRQ_RATELIMIT", "5", 1);
    setenv("PSX_NATIVE_BLOCK", "0x80010000", 1);
    init_loader();
    EXPECT_EQ(s_irq_policy.suppress, 1);
    EXPECT_EQ(s_irq_policy.ratelimit, 0u) << "suppression ignores the rate limit";
    EXPECT_EQ(s_native_block_n, 1);
}

TEST_F(LibraryTest, ImageWarmUpQueuesSmallLibrariesOfTheMainRegion) {
    const fs::path small = tier_dir("gcc") / "00010000_00000001.so",
                   large = tier_dir("gcc") / "00010000_00000002.so";
    std::string nine;
    for (int i = 0; i < 9; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "F %08X 0\nR %08X 8\n", 0x80020000 + 16 * i,
                      0x80020000 + 16 * i);
        nine += line;
    }
    build_library(small, "'-DFIX_FUNCS=X(80010000)'");
    build_library(large, "'-DFIX_FUNCS=X(80010000)'");
    write_text(
        manifest_of(small),
        "F 80010000 0\nR 80010000 8\nF 80010010 0\nR 80010010 8\nF 80010020 0\nR 80010020 8\n");
    write_text(manifest_of(large), nine);
    init_loader();
    EXPECT_EQ(s_image_warm[0].state.load(), 0) << "switched off";

    reset_overlay_world();
    unsetenv("PSX_OVERLAY_IMAGE_WARM");
    const int pending = __atomic_load_n(&g_overlay_image_warm_pending, __ATOMIC_RELAXED);
    init_loader();
    ASSERT_EQ(s_cache_idx_count, 2);
    const int small_index = fs::path(s_cache_idx[0].path) == small ? 0 : 1;
    EXPECT_EQ(s_image_warm[small_index].state.load(), 1);
    EXPECT_EQ(s_image_warm[1 - small_index].state.load(), 0);
    EXPECT_EQ(__atomic_load_n(&g_overlay_image_warm_pending, __ATOMIC_RELAXED), pending + 1);
    overlay_image_warm_release(small_index); // the real load cancels the queued warm-up
    EXPECT_EQ(s_image_warm[small_index].state.load(), 3);
    s_image_warm[small_index].state.store(0); // the sleeping warm thread skips a non-queued slot
}

} // namespace

namespace {

// The lazy index finds functions by entry and by RAM page without loading their libraries.
TEST_F(LibraryTest, LazyIndexCoversEntriesAndPages) {
    const fs::path a = tier_dir("gcc") / "00010000_00000001.so",
                   b = tier_dir("tcc") / "00010000_00000001.so",
                   bare = tier_dir("gcc") / "00030000_00000003.so";
    for (const fs::path& lib : {a, b, bare})
        build_library(lib, "'-DFIX_FUNCS=X(80010000)'");
    // a: one function on page 0x12 (one range written as a physical address), one over pages
    // 0x10 and 0x11; b: that entry again.
    write_text(manifest_of(a),
               "F 80012000 0\nR 80012000 4\nR 00012100 4\nF 80010ff8 0\nR 80010ff8 10\n");
    write_text(manifest_of(b), "F 00010ff8 0\nR 80010ff8 8\n");
    init_loader();
    ASSERT_EQ(s_cache_idx_count, 3);
    EXPECT_EQ(s_lazy_man_n, 3);
    EXPECT_EQ(s_lazy_man_overflow, 0);
    const int ia = overlay_cache_find(a.c_str()), ib = overlay_cache_find(b.c_str()),
              ibare = overlay_cache_find(bare.c_str());
    ASSERT_GE(ia, 0);
    ASSERT_GE(ib, 0);
    EXPECT_EQ(s_cache_idx[ia].function_count, 2);
    EXPECT_EQ(s_cache_idx[ia].registered_count, 2);
    EXPECT_EQ(s_cache_idx[ib].kind, 1);
    EXPECT_EQ(s_cache_idx[ibare].has_manifest, 0) << "a library without a manifest stays indexed";
    EXPECT_EQ(s_cache_idx[ibare].function_count, 0);

    auto bucket = [](uint32_t entry) {
        std::vector<int> libs;
        for (int l = s_lazy_entry_head[overlay_entry_hash(entry)]; l >= 0;
             l = s_lazy_man[l].next_same_hash)
            if (s_lazy_man[l].entry.entry == entry) libs.push_back(s_lazy_man[l].cache_index);
        return libs;
    };
    EXPECT_EQ(bucket(0x80010FF8), (std::vector<int>{ib, ia})) << "newest first";
    EXPECT_EQ(bucket(0x80012000), (std::vector<int>{ia}));
    auto page = [](int p) {
        std::vector<uint32_t> entries;
        for (int l = s_lazy_page_head[p]; l >= 0; l = s_lazy_range_links[l].next)
            entries.push_back(s_lazy_man[s_lazy_range_links[l].lazy].entry.entry);
        return entries;
    };
    EXPECT_EQ(page(0x10), (std::vector<uint32_t>{0x80010FF8, 0x80010FF8}));
    EXPECT_EQ(page(0x11), (std::vector<uint32_t>{0x80010FF8}));
    EXPECT_EQ(page(0x12), (std::vector<uint32_t>{0x80012000})) << "two ranges, one link";
    EXPECT_TRUE(page(0x13).empty());
    for (uint32_t addr : {0x80010FF8u, 0x80012000u})
        EXPECT_EQ(overlay_loader_is_candidate(addr), 1) << std::hex << addr;
    EXPECT_EQ(overlay_loader_is_candidate(0x80012004u), 0);

    // A rescan while frozen changes nothing; afterwards it rebuilds the same index.
    overlay_loader_set_load_freeze(1);
    std::filesystem::remove(manifest_of(b));
    overlay_loader_rescan();
    EXPECT_EQ(s_lazy_man_n, 3);
    overlay_loader_set_load_freeze(0);
    overlay_loader_rescan();
    EXPECT_EQ(s_lazy_man_n, 2);
    EXPECT_EQ(bucket(0x80010FF8), (std::vector<int>{ia}));
}

} // namespace

namespace {

// Each publication maps its own file, however the descriptors used to check them are numbered.
TEST_F(LibraryTest, SuccessivePublicationsMapTheirOwnFiles) {
    put_words(0x10000, {kJrRa, kNop});
    put_words(0x20000, {kJrRa, kNop});
    const fs::path first = tier_dir("gcc") / "00010000_00000001.so",
                   second = tier_dir("gcc") / "00020000_00000002.so";
    build_library(first, "'-DFIX_FUNCS=X(80010000)'");
    build_library(second, "'-DFIX_FUNCS=X(80020000)'");
    write_text(manifest_of(first), "F 80010000 0\nR 80010000 8\n");
    write_text(manifest_of(second), "F 80020000 0\nR 80020000 8\n");
    init_loader();
    EXPECT_EQ(overlay_loader_commit_published(overlay_loader_prepare_published(first.c_str())), 1);
    EXPECT_EQ(overlay_loader_commit_published(overlay_loader_prepare_published(second.c_str())), 1)
        << msg();
    EXPECT_EQ(chain(0x20000).size(), 1u);
}

} // namespace

namespace {

TEST_F(LibraryTest, FullCacheIndexIgnoresFurtherLibraries) {
    const fs::path d = dir() / "many";
    fs::create_directories(d);
    for (int i = 0; i <= OVERLAY_CACHE_IDX_CAP; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%08x_00000000.so", i);
        std::ofstream(d / name) << "";
    }
    scan_one_cache_dir(d.c_str(), 2);
    EXPECT_EQ(s_cache_idx_count, OVERLAY_CACHE_IDX_CAP);
    EXPECT_EQ(msg(), "*** CACHE INDEX FULL (4096): further DLLs in " + d.string() +
                         " are being IGNORED \xE2\x80\x94 their regions will run interpreted. "
                         "Raise CACHE_IDX_CAP.");
    scan_one_cache_dir(d.c_str(), 2);
    EXPECT_EQ(s_cache_idx_count, OVERLAY_CACHE_IDX_CAP);
}

} // namespace
