// The hooks that apply the active plan: the boot hook on the first dispatch to the entry, the
// restore hook after a savestate load and the per-sector disc hook. A fake bus stands in for
// guest memory and records what the code cache is told.
#include "mods/mod_guest_bus.h"
#include "mods/mod_runtime_disc_patch.h"
#include "mods/mod_runtime_session.h"
#include "mods/mod_runtime_state.h"
#include "media/disc/iso_flat.h"
#include "mods/dispatch_hooks.h"
#include "tests/mods/runtime_mods_fixture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace CorvaneV4;

namespace {

std::map<uint32_t, uint8_t> g_memory; // physical address -> byte; absent bytes read 0
std::vector<std::pair<uint32_t, uint32_t>> g_marked;
int g_writes = 0;

uint32_t fake_read(uint32_t address) {
    const auto it = g_memory.find(address & 0x1FFFFFFFu);
    return it == g_memory.end() ? 0 : it->second;
}
void fake_write(uint32_t address, uint32_t value) {
    g_memory[address & 0x1FFFFFFFu] = static_cast<uint8_t>(value);
    ++g_writes;
}
void fake_mark(uint32_t physical, uint32_t length) {
    g_marked.emplace_back(physical, length);
}
const ModGuestBus kFakeBus = {fake_read, fake_write, fake_mark};

constexpr uint32_t kEntry = 0x80010000u;

ModResolution::Write exe_write(uint32_t address, std::vector<uint8_t> expected,
                               std::vector<uint8_t> replace) {
    ModResolution::Write w;
    w.target = ModPatchTarget::main_exe;
    w.offset = address;
    w.expected = std::move(expected);
    w.replace = std::move(replace);
    return w;
}

ModResolution::Write disc_write(ModPatchTarget target, uint64_t offset,
                                std::vector<uint8_t> expected, std::vector<uint8_t> replace) {
    ModResolution::Write w = exe_write(0, std::move(expected), std::move(replace));
    w.target = target;
    w.offset = offset;
    return w;
}

void put(uint32_t address, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i)
        g_memory[(address + i) & 0x1FFFFFFFu] = bytes[i];
}

std::vector<uint8_t> get(uint32_t address, size_t n) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < n; ++i)
        out.push_back(static_cast<uint8_t>(fake_read(address + i)));
    return out;
}

class RuntimeHooks : public ::testing::Test {
  protected:
    void SetUp() override {
        runtime_mods() = RuntimeMods();
        g_memory.clear();
        g_marked.clear();
        g_writes = 0;
        mod_set_guest_bus(&kFakeBus);
    }
    void TearDown() override {
        mod_set_guest_bus(nullptr);
        runtime_mods() = RuntimeMods();
    }

    // Activates a plan as a successful commit leaves it.
    void activate(ModResolution plan) {
        RuntimeMods& mods = runtime_mods();
        plan.ok = true;
        plan.fingerprint = "f00d";
        mods.active = std::move(plan);
        mods.initialized = true;
        mods.entry_address = kEntry & 0x1FFFFFFFu;
        rebuild_sector_indexes(mods);
    }

    // A plan of one whole write and one sparse write, both guarded.
    ModResolution two_writes() {
        ModResolution plan;
        plan.writes.push_back(exe_write(0x80020000u, {1, 2, 3, 4}, {0xA1, 0xA2, 0xA3, 0xA4}));
        ModResolution::Write sparse = exe_write(0x80030000u, {9, 8, 7, 6}, {});
        sparse.fields = {{1, {0xB1}}, {3, {0xB3}}};
        plan.writes.push_back(sparse);
        return plan;
    }
    void stock_memory() {
        put(0x80020000u, {1, 2, 3, 4});
        put(0x80030000u, {9, 8, 7, 6});
    }
};

TEST_F(RuntimeHooks, BootHookAppliesAWholePlanOrRejectsBeforeAnyWrite) {
    struct Case {
        const char* name;
        uint32_t bad_address; // 0: stock memory everywhere
        uint32_t target;
        bool applied;
        const char* message;
    };
    const Case cases[] = {
        {"physical entry", 0, kEntry & 0x1FFFFFFFu, true, "applied mod plan f00d"},
        {"KSEG0 entry", 0, kEntry, true, "applied mod plan f00d"},
        {"KSEG1 entry", 0, 0xA0010000u, true, "applied mod plan f00d"},
        // The last guarded byte of the last write differs: the first write is not made either.
        {"last guard byte", 0x80030003u, kEntry, false,
         "mod plan f00d rejected at 0x80030003 (expected-byte guard failed; booting unmodified)"},
        {"first guard byte", 0x80020000u, kEntry, false, "rejected at 0x80020000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        activate(two_writes());
        stock_memory();
        if (c.bad_address) g_memory[c.bad_address & 0x1FFFFFFFu] ^= 0xFF;
        const int writes_before = g_writes;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        mod_runtime_on_dispatch(0x80010004u); // not the entry: nothing happens
        EXPECT_FALSE(runtime_mods().main_plan_done);
        mod_runtime_on_dispatch(c.target);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(runtime_mods().main_plan_done);
        if (c.applied) {
            EXPECT_NE(out.find(c.message), std::string::npos) << out;
            EXPECT_EQ(get(0x80020000u, 4), (std::vector<uint8_t>{0xA1, 0xA2, 0xA3, 0xA4}));
            EXPECT_EQ(get(0x80030000u, 4), (std::vector<uint8_t>{9, 0xB1, 7, 0xB3}));
            EXPECT_EQ(g_marked, (std::vector<std::pair<uint32_t, uint32_t>>{
                                    {0x00020000u, 4}, {0x00030001u, 1}, {0x00030003u, 1}}));
        } else {
            EXPECT_NE(err.find(c.message), std::string::npos) << err;
            EXPECT_EQ(g_writes, writes_before);
            EXPECT_TRUE(g_marked.empty());
        }
        // Once per commit: a second arrival at the entry changes nothing.
        const auto memory = g_memory;
        mod_runtime_on_dispatch(c.target);
        EXPECT_EQ(g_memory, memory);
    }
}

TEST_F(RuntimeHooks, RestoreAcceptsPatchedMemoryAndRejectsForeignMemory) {
    struct Case {
        const char* name;
        std::vector<uint8_t> at_first; // memory at the whole write's address when restored
        bool applied;
    };
    const Case cases[] = {
        {"stock bytes", {1, 2, 3, 4}, true},
        {"already patched", {0xA1, 0xA2, 0xA3, 0xA4}, true},
        {"half patched", {0xA1, 2, 0xA3, 4}, true},
        {"another executable", {1, 2, 0x33, 4}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        activate(two_writes());
        stock_memory();
        put(0x80020000u, c.at_first);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        mod_runtime_on_savestate_loaded();
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(runtime_mods().main_plan_done, c.applied);
        if (c.applied) {
            EXPECT_NE(out.find("reapplied mod plan f00d after savestate restore"),
                      std::string::npos);
            EXPECT_EQ(get(0x80020000u, 4), (std::vector<uint8_t>{0xA1, 0xA2, 0xA3, 0xA4}));
            EXPECT_EQ(get(0x80030000u, 4), (std::vector<uint8_t>{9, 0xB1, 7, 0xB3}));
        } else {
            EXPECT_NE(err.find("rejected after savestate restore at 0x80020002"), std::string::npos)
                << err;
            EXPECT_EQ(get(0x80020000u, 4), c.at_first);
            // The boot hook stays armed and applies the plan once the stock bytes are there.
            put(0x80020000u, {1, 2, 3, 4});
            testing::internal::CaptureStdout();
            mod_runtime_on_dispatch(kEntry);
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(get(0x80020000u, 4), (std::vector<uint8_t>{0xA1, 0xA2, 0xA3, 0xA4}));
        }
    }
}

TEST_F(RuntimeHooks, APlanRejectedAtBootStaysUnappliedAcrossRestoresUntilTheNextCommit) {
    std::string error;
    ASSERT_TRUE(mod_runtime_initialize(testing::TempDir() + "no-such-mods", "G", kEntry, "", error))
        << error;
    activate(two_writes());
    put(0x80020000u, {1, 2, 3, 0x44}); // not the executable the plan was made for
    put(0x80030000u, {9, 8, 7, 6});
    testing::internal::CaptureStderr();
    mod_runtime_on_dispatch(kEntry);
    testing::internal::GetCapturedStderr();
    // Restores of memory that carries the stock bytes (say, a state saved before the boot) still
    // write nothing: this run's executable is not the plan's.
    stock_memory();
    const int writes = g_writes;
    for (int restore = 0; restore < 3; ++restore)
        mod_runtime_on_savestate_loaded();
    EXPECT_EQ(g_writes, writes);
    EXPECT_EQ(get(0x80020000u, 4), (std::vector<uint8_t>{1, 2, 3, 4}));

    // The next commit arms the hooks afresh.
    ASSERT_TRUE(mod_runtime_commit("", error)) << error;
    activate(two_writes());
    testing::internal::CaptureStdout();
    mod_runtime_on_savestate_loaded();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(get(0x80020000u, 4), (std::vector<uint8_t>{0xA1, 0xA2, 0xA3, 0xA4}));
}

// A raw Mode 2 Form 1 sector: sync, header with mode 2, sub-header with form 1.
std::vector<uint8_t> form1_sector(uint8_t fill) {
    std::vector<uint8_t> s(2352, fill);
    s[15] = 2;
    s[16] = s[20] = 0;
    s[18] = s[22] = 0x08;
    return s;
}

TEST_F(RuntimeHooks, SectorHookShowsRawAndUserPatchesWherePlaced) {
    ModResolution plan;
    const uint32_t lba = 5;
    // A user-data write at byte 100 of sector 5, a raw write at byte 2000 of sector 5, and a
    // user write crossing into sector 6 (skipped, its guard not tested).
    plan.writes.push_back(
        disc_write(ModPatchTarget::disc_user, lba * 2048 + 100, {0x11, 0x11}, {0xC1, 0xC2}));
    plan.writes.push_back(disc_write(ModPatchTarget::disc_raw, lba * 2352 + 2000, {0x11}, {0xD1}));
    plan.writes.push_back(
        disc_write(ModPatchTarget::disc_user, lba * 2048 + 2046, {0x99, 0x99, 0x99}, {1, 2, 3}));
    // An overlay over the user write's second byte and two bytes beyond: it wins.
    ModResolution::Overlay overlay;
    overlay.target = ModPatchTarget::disc_user;
    overlay.offset = lba * 2048 + 101;
    overlay.payload = {0xE1, 0xE2, 0xE3};
    plan.overlays.push_back(overlay);
    activate(plan);

    // Nothing before the frontend switches disc patching on.
    std::vector<uint8_t> raw = form1_sector(0x11);
    EXPECT_EQ(mod_runtime_patch_disc_sector(lba, 1, raw.data(), 2352), 0);
    EXPECT_EQ(raw, form1_sector(0x11));
    mod_runtime_enable_disc_patches();

    std::vector<uint8_t> want_raw = form1_sector(0x11);
    want_raw[2000] = 0xD1;
    const uint8_t user_bytes[] = {0xC1, 0xE1, 0xE2, 0xE3};
    for (int i = 0; i < 4; ++i)
        want_raw[24 + 100 + i] = user_bytes[i];
    EXPECT_EQ(mod_runtime_patch_disc_sector(lba, 1, raw.data(), 2352), 1);
    EXPECT_EQ(raw, want_raw);

    std::vector<uint8_t> user(2048, 0x11);
    EXPECT_EQ(mod_runtime_patch_disc_sector(lba, 0, user.data(), 2048), 1);
    std::vector<uint8_t> want_user(2048, 0x11);
    for (int i = 0; i < 4; ++i)
        want_user[100 + i] = user_bytes[i];
    EXPECT_EQ(user, want_user);

    // A Form 2 sector read whole shows the raw patch only.
    std::vector<uint8_t> form2 = form1_sector(0x11);
    form2[18] |= 0x20;
    std::vector<uint8_t> want_form2 = form2;
    want_form2[2000] = 0xD1;
    mod_runtime_patch_disc_sector(lba, 1, form2.data(), 2352);
    EXPECT_EQ(form2, want_form2);
    EXPECT_FALSE(runtime_mods().disc_plan_rejected);
}

TEST_F(RuntimeHooks, ADiscGuardThatFailsRejectsThePlanBeforeAnyByteOfThePass) {
    ModResolution plan;
    plan.writes.push_back(disc_write(ModPatchTarget::disc_user, 3 * 2048 + 10, {0x11}, {0xAA}));
    plan.writes.push_back(disc_write(ModPatchTarget::disc_user, 3 * 2048 + 20, {0x22}, {0xBB}));
    plan.writes.push_back(disc_write(ModPatchTarget::disc_user, 4 * 2048, {0x11}, {0xCC}));
    ModResolution::Overlay overlay;
    overlay.target = ModPatchTarget::disc_user;
    overlay.offset = 3 * 2048;
    overlay.payload = {0xEE};
    plan.overlays.push_back(overlay);
    activate(plan);
    mod_runtime_enable_disc_patches();

    std::vector<uint8_t> sector(2048, 0x11); // byte 20 is 0x11, not the guard's 0x22
    testing::internal::CaptureStderr();
    EXPECT_EQ(mod_runtime_patch_disc_sector(3, 0, sector.data(), 2048), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("disc mod plan f00d rejected at LBA 3+20"), std::string::npos) << err;
    EXPECT_EQ(sector, std::vector<uint8_t>(2048, 0x11));
    EXPECT_TRUE(runtime_mods().disc_plan_rejected);

    // Every later read comes back as the disc holds it.
    std::vector<uint8_t> next(2048, 0x11);
    EXPECT_EQ(mod_runtime_patch_disc_sector(4, 0, next.data(), 2048), 0);
    EXPECT_EQ(next, std::vector<uint8_t>(2048, 0x11));
}

TEST_F(RuntimeHooks, HooksDoNothingWhileTheRuntimeIsNotStarted) {
    ModResolution plan = two_writes();
    plan.writes.push_back(disc_write(ModPatchTarget::disc_user, 0, {0x11}, {0xAA}));
    activate(plan);
    runtime_mods().initialized = false;
    runtime_mods().disc_patches_enabled = true;
    stock_memory();
    mod_runtime_on_dispatch(kEntry);
    mod_runtime_on_savestate_loaded();
    std::vector<uint8_t> sector(2048, 0x11);
    EXPECT_EQ(mod_runtime_patch_disc_sector(0, 0, sector.data(), 2048), 0);
    EXPECT_EQ(sector[0], 0x11);
    EXPECT_EQ(g_writes, 0);
    // A commit before a successful start succeeds without effect.
    std::string error = "stale";
    EXPECT_TRUE(mod_runtime_commit("/no/such/disc.bin", error));
    EXPECT_TRUE(error.empty());
    EXPECT_TRUE(mod_runtime_effective_disc_path().empty());
}

} // namespace

namespace {

class RuntimeStart : public RuntimeModsTest {};

TEST_F(RuntimeStart, ABrokenSavedSelectionLeavesModsOffAndCommitsWithoutEffect) {
    write_file("mods/state.toml", "this is = = not toml");
    std::string error;
    EXPECT_FALSE(mod_runtime_initialize(dir() / "mods", "G", 0x80010000u, "", error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(runtime_mods().initialized);
    EXPECT_TRUE(mod_runtime_commit((dir() / "disc.bin").string(), error));
    EXPECT_TRUE(error.empty());
    EXPECT_FALSE(runtime_mods().active.ok);
    EXPECT_EQ(read_file_bytes(dir() / "mods/state.toml"), "this is = = not toml");
}

TEST_F(RuntimeStart, ExecutableFingerprintAndANetplayClearThatKeepsTheSelection) {
    write_file("game.exe", "PS-X EXE body");
    std::string error;
    ASSERT_TRUE(mod_runtime_initialize(dir() / "mods", "G", 0xA0010000u,
                                       (dir() / "game.exe").string(), error))
        << error;
    // hashlib.sha256(b"PS-X EXE body").hexdigest()
    EXPECT_EQ(runtime_mods().exe_fingerprint,
              "70ce762d37fb1ae8295f9fc101f23db5b5acf47823e9e59c802e82da2abdb0f9");
    EXPECT_EQ(runtime_mods().entry_address, 0x00010000u);
    ASSERT_TRUE(mod_runtime_commit("", error)) << error;
    EXPECT_TRUE(runtime_mods().active.ok);
    const std::string saved = read_file_bytes(dir() / "mods/state.toml");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(mod_runtime_clear_for_netplay(error));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "corvane: mods cleared for netplay (vanilla session)\n");
    EXPECT_FALSE(runtime_mods().active.ok);
    EXPECT_EQ(read_file_bytes(dir() / "mods/state.toml"), saved);

    // Without an executable there is no fingerprint, and start still succeeds.
    ASSERT_TRUE(mod_runtime_initialize(dir() / "mods", "G", 0x80010000u, "", error));
    EXPECT_EQ(runtime_mods().exe_fingerprint, "");
}

// The disc reader cannot name the mod layer: switching disc patches on installs the layer as the
// reader's sector patch, and from then on every read of a patched sector shows the writes.
class DiscReaderPatches : public TempDirTest {
  protected:
    void TearDown() override {
        runtime_mods() = RuntimeMods();
        TempDirTest::TearDown();
    }
};

TEST_F(DiscReaderPatches, ReadsShowTheWritesOnceDiscPatchesAreOn) {
    write_file("disc.iso", std::string(8 * 2048, '\x11'));
    IsoReaderHandle* reader = iso_open((dir() / "disc.iso").string().c_str());
    ASSERT_NE(reader, nullptr);
    RuntimeMods& mods = runtime_mods();
    mods = RuntimeMods();
    mods.active.writes.push_back(
        disc_write(ModPatchTarget::disc_user, 5 * 2048 + 100, {0x11, 0x11}, {0xC1, 0xC2}));
    mods.active.ok = true;
    mods.active.fingerprint = "f00d";
    mods.initialized = true;
    rebuild_sector_indexes(mods);

    const std::vector<uint8_t> stock(2048, 0x11);
    std::vector<uint8_t> patched = stock;
    patched[100] = 0xC1;
    patched[101] = 0xC2;
    std::vector<uint8_t> sector(2048);
    ASSERT_EQ(iso_read_sector(reader, 5, sector.data(), 2048), 1);
    EXPECT_EQ(sector, stock);
    mod_runtime_enable_disc_patches();
    const struct {
        uint32_t lba;
        const std::vector<uint8_t>& want;
    } reads[] = {{5, patched}, {4, stock}, {6, stock}};
    for (const auto& r : reads) {
        ASSERT_EQ(iso_read_sector(reader, r.lba, sector.data(), 2048), 1) << r.lba;
        EXPECT_EQ(sector, r.want) << r.lba;
    }
    // Off again (a new session), sectors come back as the disc holds them.
    mods = RuntimeMods();
    ASSERT_EQ(iso_read_sector(reader, 5, sector.data(), 2048), 1);
    EXPECT_EQ(sector, stock);
    iso_close(reader);
}

} // namespace
