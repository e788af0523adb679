// Memory cards, multitap, transfer paks, battery saves, password saves, MSU-1 and ROM patching.
#include "launcher_test_support.h"
#include "setup/loomkit.h"
#include "setup_fixtures.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/resource.h>

namespace fs = std::filesystem;

namespace {

// The tests name files relatively, such as "slot1.mcd", and look for the results under dir(), so
// they depend on the temporary folder being the current directory. A model is started by
// launcher_model_init, often several times in one test with a changed config. What a host would
// supply comes from callbacks in that config.
class LauncherAccessories : public TempDirTest {
  protected:
    // The base class runs first so that the folder exists. The fake host is shared by the whole
    // process, so it is reset here; otherwise a card registered by one test would still be found
    // by the next.
    void SetUp() override {
        TempDirTest::SetUp();
        fake_host().reset();
    }
    ModelBox m;
};

// A SHA-1 digest of 20 bytes becomes 40 hex digits, and the 41st character holds the terminator
// that the conversion to std::string depends on.
std::string hex_sha1(const std::string& bytes) {
    uint8_t digest[20];
    char hex[41];
    loomkit_sha1_compute(bytes.data(), bytes.size(), digest);
    loomkit_sha1_hex(digest, hex);
    return hex;
}

} // namespace

// Slots are counted from 0. The inspection result of a slot has to follow its path, so that a
// changed path does not leave the previous card's state on show.
TEST_F(LauncherAccessories, MemoryCardSlots) {
    RecompLauncherCMemcard card;
    std::memset(&card, 0, sizeof card);
    card.valid = 1;
    // Blocks 0 and 14 become bits of the used mask: 1 << 0 plus 1 << 14 is 0x4001, the value
    // checked below.
    card.in_use[0] = 1;
    card.in_use[14] = 1;
    fake_host().cards["slot1.mcd"] = card;
    RecompLauncherCSettings settings;
    std::memset(&settings, 0, sizeof settings);
    std::strcpy(settings.memcard_path[0], "slot1.mcd");
    RecompLauncherCConfig config = psx_config();
    config.memcard_inspect = fake_memcard_inspect;
    launcher_model_init(m.get(), &settings, &config, nullptr);
    EXPECT_EQ(m->memcard_inspected[0], 1);
    EXPECT_EQ(m->memcard_valid[0], 1);
    EXPECT_EQ(m->memcard_used_mask[0], 0x4001);
    // The second slot has no path in the settings, so there is nothing to inspect.
    EXPECT_EQ(m->memcard_inspected[1], 0);

    launcher_model_set_memcard_path(m.get(), 0, "other.mcd"); // the host cannot read it
    EXPECT_EQ(m->memcard_inspected[0], 0);
    EXPECT_EQ(m->memcard_valid[0], 0);
    // There are two slots, 0 and 1. Indexes 2 and -1 must be ignored, and slot 1 is read
    // afterwards because a write just outside the accepted range could land there.
    launcher_model_set_memcard_path(m.get(), 2, "x.mcd");
    launcher_model_set_memcard_path(m.get(), -1, "x.mcd");
    EXPECT_STREQ(m->settings.memcard_path[1], "");
    // 700 characters are cut to 511, leaving one byte of a 512-byte field for the terminator.
    const std::string long_path(700, 'p');
    launcher_model_set_memcard_path(m.get(), 1, long_path.c_str());
    EXPECT_EQ(std::strlen(m->settings.memcard_path[1]), 511u);

    // The settings were zeroed at the start, yet the first toggle gives 0, so by this point slot 1
    // has to read as enabled.
    launcher_model_toggle_memcard(m.get(), 1);
    EXPECT_EQ(m->settings.memcard_enabled[1], 0);
    launcher_model_toggle_memcard(m.get(), 1);
    EXPECT_EQ(m->settings.memcard_enabled[1], 1);
}

TEST_F(LauncherAccessories, NewMemoryCardIsBlankAndNeverReplacesAFile) {
    RecompLauncherCConfig config = psx_config();
    config.memcard_inspect = fake_memcard_inspect;
    launcher_model_init(m.get(), nullptr, &config, nullptr);
    RecompLauncherCMemcard blank;
    std::memset(&blank, 0, sizeof blank);
    blank.valid = 1;
    // The fake inspector answers from this table, by path, and not from the file on disk. Without
    // the entry the new card would not be reported as valid; the real bytes are compared with a
    // fixture further down.
    fake_host().cards["new.mcd"] = blank;
    launcher_model_new_memcard(m.get(), 1, "new.mcd");
    EXPECT_STREQ(m->settings.memcard_path[1], "new.mcd");
    EXPECT_EQ(m->memcard_created[1], 1);
    EXPECT_EQ(m->memcard_valid[1], 1);
    const std::string made = read_file_bytes(dir() / "new.mcd");
    const std::vector<uint8_t> expected = read_bytes(setup_fixture_dir() / "blank_card.mcd");
    EXPECT_EQ(made, std::string(expected.begin(), expected.end()));

    // A path that already exists is refused as a whole: the file keeps its bytes, the slot does
    // not take the path, and the created flag stays 0.
    write_file("saves.mcd", "my saves");
    launcher_model_new_memcard(m.get(), 0, "saves.mcd");
    EXPECT_EQ(read_file_bytes(dir() / "saves.mcd"), "my saves");
    EXPECT_STREQ(m->settings.memcard_path[0], "");
    EXPECT_EQ(m->memcard_created[0], 0);
    // Null and empty paths just have to be survived; no value is checked after them.
    for (const char* path : {(const char*)nullptr, ""})
        launcher_model_new_memcard(m.get(), 0, path);
    // The slot index has to be tested before the file is made, or a stray card would be left on
    // disk for a slot that does not exist.
    launcher_model_new_memcard(m.get(), 2, "slot3.mcd");
    EXPECT_FALSE(fs::exists(dir() / "slot3.mcd"));
}

TEST_F(LauncherAccessories, MultitapDecidesTheVisiblePlayers) {
    // The multitap is available when the platform is a PlayStation and the host takes more than
    // two players. There it decides between 2 and 4 visible players. The four-player Nintendo 64
    // row shows all 4 with no multitap, and a multitap setting of 1 left over on a two-player host
    // changes nothing.
    struct Case {
        const char* platform;
        int max_players;
        int multitap;
        int visible;
        bool available;
    } cases[] = {
        {"PLAYSTATION", 4, 0, 2, true},     {"PLAYSTATION", 4, 1, 4, true},
        {"PLAYSTATION", 2, 1, 2, false},    {"PLAYSTATION", 2, 0, 2, false},
        {"SUPER NINTENDO", 2, 1, 2, false}, {"NINTENDO 64", 4, 0, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.platform << " " << c.max_players << " " << c.multitap);
        RecompLauncherCSettings settings;
        std::memset(&settings, 0, sizeof settings);
        settings.multitap = c.multitap;
        RecompLauncherCConfig config = psx_config();
        config.platform_name = c.platform;
        config.max_players = c.max_players;
        launcher_model_init(m.get(), &settings, &config, nullptr);
        EXPECT_EQ(launcher_model_visible_player_count(m.get()), c.visible);
        EXPECT_EQ(launcher_model_multitap_available(m.get()) != 0, c.available);
    }
    // Without a model the count is still 1 and not 0, so a caller that loops over players has one
    // to show.
    EXPECT_EQ(launcher_model_visible_player_count(nullptr), 1);

    // Switching the multitap off while player 4 is selected selects player 2.
    RecompLauncherCConfig config = psx_config();
    // With no settings passed in, the multitap starts off, so the first toggle below switches it
    // on.
    config.max_players = 4;
    launcher_model_init(m.get(), nullptr, &config, nullptr);
    launcher_model_toggle_multitap(m.get());
    EXPECT_TRUE(launcher_model_multitap_enabled(m.get()));
    // The selection counts from 0: 3 is player 4, and the expected 1 afterwards is player 2, the
    // last one still visible.
    m->selected_player = 3;
    launcher_model_toggle_multitap(m.get());
    EXPECT_FALSE(launcher_model_multitap_enabled(m.get()));
    EXPECT_EQ(m->selected_player, 1);

    // Analog pads on the multitap, unless the pads are forced to digital.
    EXPECT_TRUE(launcher_model_multitap_analog_available(m.get()));
    // The multitap itself is off at this point, so the analog choice depends on what the host
    // supports and not on the current state of the multitap switch.
    launcher_model_toggle_multitap_analog(m.get());
    EXPECT_TRUE(launcher_model_multitap_analog_enabled(m.get()));
    config.default_pad_mode = 2;
    launcher_model_init(m.get(), nullptr, &config, nullptr);
    EXPECT_FALSE(launcher_model_multitap_analog_available(m.get()));
    // The toggle checks availability for itself, so a call made while the option is unavailable
    // must leave the setting at 0.
    launcher_model_toggle_multitap_analog(m.get());
    EXPECT_EQ(m->settings.multitap_analog, 0);
}

namespace {

// Counts the inspections. It outlives a single test, which is why the test sets it back to 0
// before the model starts.
int g_tpak_calls = 0;
// The output encodes the arguments, which lets the test see what the model passed: byte 0 is the
// length of the cartridge path and byte 1 that of the save path. A null save gives 0xEE, or 238,
// which no path used here is long enough to produce.
int fake_tpak(const char* rom, const char* save, RecompLauncherCTpakInfo* out) {
    ++g_tpak_calls;
    out->bytes[0] = uint8_t(std::strlen(rom));
    out->bytes[1] = save == nullptr ? 0xEE : uint8_t(std::strlen(save));
    return 1;
}

} // namespace

TEST_F(LauncherAccessories, TransferPaks) {
    g_tpak_calls = 0;
    RecompLauncherCConfig config = psx_config();
    // Two players may have a transfer pak, which makes 0 and 1 the valid indexes and 2 the first
    // one refused.
    config.tpak_players = 2;
    config.tpak_inspect = fake_tpak;
    launcher_model_init(m.get(), nullptr, &config, nullptr);
    EXPECT_EQ(g_tpak_calls, 0); // no cartridge set
    // Setting a cartridge does two things besides storing the path: it switches the pak on and
    // runs the inspection at once.
    launcher_model_set_tpak_rom(m.get(), 1, "cart.gb");
    EXPECT_EQ(m->settings.tpak_enabled[1], 1);
    EXPECT_EQ(m->tpak_info_valid[1], 1);
    EXPECT_EQ(m->tpak_info[1].bytes[1], 0xEE); // no save: null
    launcher_model_set_tpak_save(m.get(), 1, "cart.sav");
    // "cart.sav" has 8 characters, so this value shows that choosing a save inspects the pak again
    // with both paths.
    EXPECT_EQ(m->tpak_info[1].bytes[1], 8);
    launcher_model_set_tpak_rom(m.get(), 2, "cart.gb"); // beyond the host's players
    EXPECT_STREQ(m->settings.tpak_rom_path[2], "");

    // 0 means automatic: on while a cartridge is set; the toggle turns it off explicitly.
    m->settings.tpak_enabled[1] = 0;
    // The setting has three states: 0 is automatic, 1 is on and -1 is off. The first toggle starts
    // from automatic, which counts as on here, and so gives -1; the next gives 1.
    EXPECT_TRUE(launcher_model_tpak_enabled(m.get(), 1));
    launcher_model_toggle_tpak(m.get(), 1);
    EXPECT_EQ(m->settings.tpak_enabled[1], -1);
    launcher_model_toggle_tpak(m.get(), 1);
    EXPECT_EQ(m->settings.tpak_enabled[1], 1);
    // Clearing goes back to 0 and not to -1. With no cartridge the automatic state reads as off,
    // and a cartridge set later can switch it on again.
    launcher_model_clear_tpak(m.get(), 1);
    EXPECT_EQ(m->settings.tpak_enabled[1], 0);
    EXPECT_EQ(m->tpak_info_valid[1], 0);
    EXPECT_FALSE(launcher_model_tpak_enabled(m.get(), 1));
}

TEST_F(LauncherAccessories, BatterySaveImportAndClearKeepABackup) {
    RecompLauncherCConfig config = cartridge_config();
    config.sram_path = "game.srm";
    launcher_model_init(m.get(), nullptr, &config, nullptr);
    // game.srm has not been written yet, so the flag follows the configured path and not the
    // presence of the file.
    EXPECT_EQ(m->has_sram, 1);

    write_file("game.srm", "old save");
    write_file("import.srm", std::string(20000, 'i')); // several copy chunks
    launcher_model_import_sram(m.get(), "import.srm");
    EXPECT_EQ(read_file_bytes(dir() / "game.srm"), std::string(20000, 'i'));
    EXPECT_EQ(read_file_bytes(dir() / "game.srm.bak"), "old save");

    // Clearing also makes a backup first. There is a single .bak, so the imported bytes replace
    // "old save" in it.
    launcher_model_clear_sram(m.get());
    EXPECT_FALSE(fs::exists(dir() / "game.srm"));
    EXPECT_EQ(read_file_bytes(dir() / "game.srm.bak"), std::string(20000, 'i'));

    // When the backup cannot be made, nothing is imported or deleted.
    write_file("game.srm", "keep me");
    // A folder with something in it now takes the backup's name. A file can neither be renamed
    // over it nor opened for writing there, so the backup step fails, and the save must survive
    // both calls.
    fs::remove(dir() / "game.srm.bak");
    fs::create_directories(dir() / "game.srm.bak" / "blocker");
    launcher_model_import_sram(m.get(), "import.srm");
    EXPECT_EQ(read_file_bytes(dir() / "game.srm"), "keep me");
    launcher_model_clear_sram(m.get());
    EXPECT_EQ(read_file_bytes(dir() / "game.srm"), "keep me");

    // Importing a missing file leaves the save as it was.
    fs::remove_all(dir() / "game.srm.bak");
    launcher_model_import_sram(m.get(), "missing.srm");
    EXPECT_EQ(read_file_bytes(dir() / "game.srm"), "keep me");
    // The import and clear calls above, failed ones included, must leave no temporary file beside
    // the save.
    for (const auto& entry : fs::directory_iterator(dir()))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

// The copy has to be all or nothing for the destination: the old file stays until the new one is
// complete. Battery saves depend on this, because a half-written save would be worse than a failed
// import.
TEST_F(LauncherAccessories, CopyStopsAtAShortWriteAndLeavesTheDestination) {
    write_file("source.bin", std::string(30000, 's'));
    write_file("dest.bin", "previous");
    EXPECT_EQ(lm_copy_file("missing.bin", "dest.bin"), 0);
    EXPECT_EQ(lm_copy_file("source.bin", "no/such/dir/dest.bin"), 0);

    // A file-size limit makes the writes come up short.
    struct rlimit old_limit;
    // This stops the test on failure because old_limit is needed later to put the process back as
    // it was.
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    struct rlimit small = old_limit;
    // The 30000-byte source cannot fit under 10000 bytes. Just the soft limit is lowered; an
    // ordinary process may raise that again up to the hard limit, but could not restore a lowered
    // hard limit.
    small.rlim_cur = 10000;
    // By default SIGXFSZ ends the process. With the signal ignored, a write past the limit fails
    // with an error instead, and that is the case lm_copy_file has to handle.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked after the limit and the handler are restored, so that a
    // failure report is not itself written under the small limit.
    const int copied = lm_copy_file("source.bin", "dest.bin");
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(copied, 0);
    EXPECT_EQ(read_file_bytes(dir() / "dest.bin"), "previous");
    EXPECT_FALSE(fs::exists(dir() / "dest.bin.tmp"));

    // The same copy succeeds once the limit is lifted, which shows that the failure above came
    // from the limit and not from the files.
    EXPECT_EQ(lm_copy_file("source.bin", "dest.bin"), 1);
    EXPECT_EQ(read_file_bytes(dir() / "dest.bin"), std::string(30000, 's'));
}

namespace {

// The 22-byte record as documented: magic, 0, version 1, twelve digits, checksum.
std::string password_record(const std::string& digits) {
    // The zero byte is added as a character because it would end the literal if written inside it.
    // Seven letters, the 0 and the version make 9 bytes, the digits bring that to 21, and the
    // checksum is byte 22.
    std::string rec = std::string("KELPASS") + '\0' + '\1';
    // The first digit is mixed with a seed, and each later one follows a multiplication by 33. For
    // twelve ones: 1 ^ 0x9A is 0x9B, times 33 is 0x13FB, ^ 1 is 0x13FA, and so on. The low byte
    // after the last digit is 0x1A. Unsigned overflow is harmless, since the low byte depends on
    // low bytes alone.
    unsigned h = unsigned(digits[0] - '0') ^ 0x9Au;
    for (size_t i = 1; i < 12; ++i)
        h = (h * 33u) ^ unsigned(digits[i] - '0');
    // Digits are stored as the values 0 to 9 and not as their ASCII characters.
    for (char d : digits)
        rec += char(d - '0');
    rec += char(h & 0xFF);
    return rec;
}

} // namespace

TEST_F(LauncherAccessories, PasswordSaveRecord) {
    // The filler holds no valid record, so the password starts empty. It also shows any write
    // outside bytes 100 to 121, because the whole file is compared after each commit.
    std::string original(3000, 'q');
    write_file("save.dat", original);
    RecompLauncherCConfig config = cartridge_config();
    config.password_save_path = "save.dat";
    config.password_save_offset = 100;
    launcher_model_init(m.get(), nullptr, &config, nullptr);
    EXPECT_STREQ(m->password_text, "");

    // Dashes, spaces, tabs and line ends are skipped, and exactly twelve digits must remain. The
    // accepted rows use the digits 1 to 8. The rows ending in 9 and 0 differ from the first row in
    // that last digit alone and are refused, as are 11 digits, 13 digits, a letter and null.
    struct Case {
        const char* text;
        bool stored;
        const char* digits;
    } cases[] = {
        {"1234-5678-1234", true, "123456781234"},
        {" 8 7 6 5\t4 3 2 1 1 1 1 1\n", true, "876543211111"},
        {"1234-5678-1239", false, nullptr},
        {"1234-5678-1230", false, nullptr},
        {"1234-5678-123", false, nullptr},
        {"1234-5678-12345", false, nullptr},
        {"1234-5678-123x", false, nullptr},
        {nullptr, false, nullptr},
    };
    // This is carried from row to row: after a refused text the file must still hold the last
    // accepted record, so a commit that cleared or rewrote it would be noticed.
    std::string expected = original;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
        launcher_model_password_commit(m.get(), c.text);
        if (c.stored) {
            expected.replace(100, 22, password_record(c.digits));
            // The text is shown in one form however it was typed, so the second row reads back as
            // 8765-4321-1111.
            const std::string d = c.digits;
            EXPECT_EQ(std::string(m->password_text),
                      d.substr(0, 4) + "-" + d.substr(4, 4) + "-" + d.substr(8, 4));
        }
        EXPECT_EQ(read_file_bytes(dir() / "save.dat"), expected);
    }

    // A new file is padded to the save size; a damaged record reads as no password.
    config.password_save_path = "new.dat";
    // A negative offset and a size of 0 stand for the defaults: the record goes to the start of
    // the file, and the file is 2048 bytes long.
    config.password_save_offset = -5;
    config.password_save_size = 0;
    launcher_model_init(m.get(), nullptr, &config, nullptr);
    launcher_model_password_commit(m.get(), "111111111111");
    std::string made = read_file_bytes(dir() / "new.dat");
    ASSERT_EQ(made.size(), 2048u);
    EXPECT_EQ(made.substr(0, 22), password_record("111111111111"));
    EXPECT_STREQ(m->password_text, "1111-1111-1111");
    // Byte 21 is the checksum, the last of the 22. Flipping one bit leaves the digits intact, so
    // the reload can reject the record by the checksum alone.
    made[21] ^= 1;
    write_file("new.dat", made);
    launcher_model_password_reload(m.get());
    EXPECT_STREQ(m->password_text, "");
}

TEST_F(LauncherAccessories, PasswordTextFile) {
    write_file("pass.txt", "ABCD-EFGH\r\nsecond line\n");
    RecompLauncherCConfig config = cartridge_config();
    // With a text path the password is free text, not a digit record. Reading takes the first line
    // without its CR and LF. A commit replaces the whole file with the new line, so the second
    // line is gone afterwards.
    config.password_text_path = "pass.txt";
    launcher_model_init(m.get(), nullptr, &config, nullptr);
    EXPECT_STREQ(m->password_text, "ABCD-EFGH");
    launcher_model_password_commit(m.get(), "NEW WORD");
    EXPECT_EQ(read_file_bytes(dir() / "pass.txt"), "NEW WORD\n");
    EXPECT_STREQ(m->password_text, "NEW WORD");
}

TEST_F(LauncherAccessories, MsuPatchWritesABesideCopyAndSelectsIt) {
    // The tag goes before the extension of the last path component. In "a.b/game" the dot belongs
    // to the folder, so the tag goes at the end; both kinds of slash separate components.
    struct Case {
        const char* rom;
        const char* target;
    } names[] = {
        {"dir/game.sfc", "dir/game.msu1.sfc"},
        {"game", "game.msu1"},
        {"a.b/game", "a.b/game.msu1"},
        {"C:\\roms\\x.smc", "C:\\roms\\x.msu1.smc"},
    };
    for (const Case& c : names) {
        char out[600];
        ASSERT_TRUE(lm_msu1_target_path(c.rom, out, sizeof out));
        EXPECT_STREQ(out, c.target);
    }
    char out[600];
    // A result that does not fit is reported as a failure and not cut short, since a shortened
    // path would name a different file.
    EXPECT_FALSE(lm_msu1_target_path(std::string(700, 'r').c_str(), out, sizeof out));

    const std::string rom(4096, 'r');
    write_file("roms/game.sfc", rom);
    // One record writing "MSU1" at 16.
    write_file("msu.ips",
               std::string("PATCH") + std::string("\x00\x00\x10\x00\x04", 5) + "MSU1EOF");
    RecompLauncherCConfig config = cartridge_config();
    config.offer_msu1 = 1;
    config.msu1_patch_path = "msu.ips";
    // The CRC-32 is taken from the generated bytes, so that this made-up ROM matches the one the
    // config asks for.
    config.rom_crc32 = loomkit_crc32_compute(rom.data(), rom.size());
    config.rom_crc32_valid = 1;
    launcher_model_init(m.get(), nullptr, &config, "roms/game.sfc");
    ASSERT_EQ(m->msu1_offer_open, 1);
    launcher_model_apply_msu1_patch(m.get());
    // The patch record holds a three-byte offset, 0x000010, and a two-byte length, 4, both with
    // the high byte first. So bytes 16 to 19 change and the rest stays equal to the ROM.
    std::string expected = rom;
    expected.replace(16, 4, "MSU1");
    EXPECT_EQ(read_file_bytes(dir() / "roms" / "game.msu1.sfc"), expected);
    EXPECT_STREQ(m->media_path, "roms/game.msu1.sfc");
    EXPECT_EQ(m->msu1_offer_open, 0);
    // Applying the patch also marks the offer as declined, besides closing it.
    EXPECT_EQ(m->msu1_offer_declined, 1);

    // A damaged patch writes nothing.
    write_file("msu.ips", "PATCH\x00\x00\x10\x00\x09MSU");
    launcher_model_init(m.get(), nullptr, &config, "roms/game.sfc");
    // The copy made by the first half has to go, or the check below would find that one.
    fs::remove(dir() / "roms" / "game.msu1.sfc");
    launcher_model_apply_msu1_patch(m.get());
    EXPECT_FALSE(fs::exists(dir() / "roms" / "game.msu1.sfc"));
    EXPECT_EQ(m->msu1_offer_open, 1);
}

TEST_F(LauncherAccessories, OfferedSwitchesOnly) {
    RecompLauncherCConfig config = cartridge_config();
    // No feature is offered by this config, so each toggle and setter below must leave its value
    // at zero or empty.
    launcher_model_init(m.get(), nullptr, &config, nullptr);
    launcher_model_toggle_msu1(m.get());
    launcher_model_toggle_integer_scale(m.get());
    launcher_model_toggle_hdpack(m.get());
    launcher_model_toggle_zapper_mouse(m.get());
    launcher_model_set_solar_zip(m.get(), "12345");
    launcher_model_set_solar_full_sun(m.get(), 5000);
    EXPECT_EQ(m->settings.msu1_enabled, 0);
    EXPECT_EQ(m->settings.integer_scale, 0);
    EXPECT_EQ(m->settings.hdpack_enabled, 0);
    EXPECT_EQ(m->zapper_mouse, 0);
    EXPECT_STREQ(m->settings.solar_zip, "");
    EXPECT_EQ(m->settings.solar_full_sun, 0);

    config.offer_msu1 = config.offer_integer_scale = config.offer_hdpack = 1;
    config.offer_zapper = config.offer_solar = 1;
    launcher_model_init(m.get(), nullptr, &config, nullptr);
    launcher_model_toggle_msu1(m.get());
    launcher_model_toggle_integer_scale(m.get());
    launcher_model_toggle_hdpack(m.get());
    launcher_model_toggle_zapper_mouse(m.get());
    launcher_model_toggle_zapper_crosshair(m.get());
    EXPECT_EQ(m->settings.msu1_enabled, 1);
    EXPECT_EQ(m->settings.integer_scale, 1);
    EXPECT_EQ(m->settings.hdpack_enabled, 1);
    EXPECT_EQ(m->zapper_mouse, 1);
    EXPECT_EQ(m->zapper_crosshair, 1);

    // Blanks around the text are trimmed, then the text is cut to 15 characters for the zip and 7
    // for the country. The rows share one model, so the null and blank rows also show that an
    // earlier value is cleared and not kept.
    struct Case {
        const char* text;
        const char* zip;
        const char* country;
    } texts[] = {
        {"  90210\t", "90210", "90210"},
        {"1234567890123456789", "123456789012345", "1234567"},
        {nullptr, "", ""},
        {" \t ", "", ""},
    };
    for (const Case& c : texts) {
        launcher_model_set_solar_zip(m.get(), c.text);
        launcher_model_set_solar_country(m.get(), c.text);
        EXPECT_STREQ(m->settings.solar_zip, c.zip);
        EXPECT_STREQ(m->settings.solar_country, c.country);
    }
    // Out-of-range numbers are moved to the nearest limit and not refused: full sun stays within
    // 300 to 1200, the manual step stops at 8 and the source at 1.
    launcher_model_set_solar_full_sun(m.get(), 5000);
    EXPECT_EQ(m->settings.solar_full_sun, 1200);
    launcher_model_set_solar_full_sun(m.get(), 10);
    EXPECT_EQ(m->settings.solar_full_sun, 300);
    launcher_model_set_solar_manual_step(m.get(), 9);
    EXPECT_EQ(m->settings.solar_manual_step, 8);
    launcher_model_set_solar_source(m.get(), 7);
    EXPECT_EQ(m->settings.solar_source, 1);

    EXPECT_STREQ(launcher_model_audio_device_label(m.get()), "(system default)");
    // 300 characters are cut to 127. The null that follows clears the name, and an empty name is
    // shown as the system default.
    launcher_model_set_audio_device(m.get(), std::string(300, 'a').c_str());
    EXPECT_EQ(std::strlen(launcher_model_audio_device_label(m.get())), 127u);
    launcher_model_set_audio_device(m.get(), nullptr);
    EXPECT_STREQ(launcher_model_audio_device_label(m.get()), "(system default)");
}

TEST_F(LauncherAccessories, PathExtensions) {
    // The extension is taken from the last path component and may have at most 12 characters with
    // its dot. If it is missing or longer, ".rom" is used, so the result can always serve as the
    // end of a file name.
    struct Case {
        const char* path;
        const char* ext;
    } cases[] = {
        {"roms/game.smc", ".smc"},
        {"roms.v2/game", ".rom"},
        {"game.abcdefghijk", ".abcdefghijk"}, // twelve characters with the dot
        {"game.abcdefghijkl", ".rom"},
        {"C:\\a.b\\game", ".rom"},
        {"", ".rom"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(lm_path_extension(c.path), c.ext) << c.path;
}

namespace {

// A cartridge console with patching offered; small.bin of the patch fixtures is the game.
class LauncherRomPatch : public LauncherAccessories {
  protected:
    void SetUp() override {
        LauncherAccessories::SetUp();
        const fs::path fixtures = setup_fixture_dir() / "patches";
        // The files are copied so that the short names in the settings resolve and the fixture
        // folder itself is not written to.
        for (const char* name : {"small.bin", "shuffle.bps", "no_eof.ips", "edits.bps"})
            fs::copy_file(fixtures / name, dir() / name);
        // Column 4 of the manifest is the SHA-256 of the patched result. It gives the tests an
        // expected value that does not come from the launcher's own patching.
        for (const auto& row : read_manifest(fixtures / "manifest.txt"))
            if (row[0] == "shuffle.bps") shuffle_sha256 = row[4];
        source_sha1 = hex_sha1(read_file_bytes(dir() / "small.bin"));
        // The list points into source_sha1 and the config points at the list, so the string must
        // not be changed or moved while a test uses the config.
        sha1_list[0] = source_sha1.c_str();
        config = cartridge_config();
        config.offer_rom_patch = 1;
        config.rom_patch_cache_dir = "cache";
        config.rom_sha1_list = sha1_list;
        config.rom_sha1_count = 1;
        // The launcher does not create the cache folder; a missing one is among the failures
        // tested below.
        fs::create_directory(dir() / "cache");
    }

    // Starts the model as if the patch had been chosen in an earlier session: path and switch come
    // from the settings, and set_rom_patch is not called.
    void start(const char* patch) {
        RecompLauncherCSettings settings;
        std::memset(&settings, 0, sizeof settings);
        std::strcpy(settings.rom_patch_path, patch);
        settings.rom_patch_enabled = 1;
        launcher_model_init(m.get(), &settings, &config, "small.bin");
    }

    std::string shuffle_sha256;
    std::string source_sha1;
    const char* sha1_list[1] = {nullptr};
    RecompLauncherCConfig config;
};

} // namespace

TEST_F(LauncherRomPatch, PreparedCopyIsTheIndependentTargetUnderItsCacheName) {
    start("shuffle.bps");
    // Preparing refuses a source that has not verified, so this is settled first to keep a failure
    // here apart from a patching failure.
    ASSERT_TRUE(launcher_model_rom_verified(m.get()));
    ASSERT_EQ(launcher_model_prepare_rom_patch(m.get()), 1) << m->rom_patch_message;
    EXPECT_STREQ(m->rom_patch_message, "Patch prepared and checksum-verified.");
    const std::string patch_sha1 = hex_sha1(read_file_bytes(dir() / "shuffle.bps"));
    // The name joins the SHA-1 of the source and that of the patch, so a copy made from another
    // ROM or with another patch gets a file of its own.
    const std::string cache = "cache/" + source_sha1 + "-" + patch_sha1 + ".bin";
    EXPECT_EQ(m->patched_rom_path, cache);
    EXPECT_STREQ(launcher_model_effective_rom_path(m.get()), cache.c_str());
    const std::string made = read_file_bytes(dir() / cache);
    EXPECT_EQ(sha256_text(made.data(), made.size()), shuffle_sha256);
    EXPECT_EQ(m->patched_rom_sha1_hex, hex_sha1(made));
    // The settings keep the SHA-1, the CRC-32 and the source path of the prepared copy as well as
    // the model.
    EXPECT_STREQ(m->settings.rom_patch_sha1, m->patched_rom_sha1_hex);
    EXPECT_EQ(m->settings.rom_patch_crc, crc32_text(made.data(), made.size()));
    EXPECT_STREQ(m->settings.rom_patch_source, "small.bin");
    EXPECT_FALSE(fs::exists(dir() / (cache + ".tmp")));

    // Choosing the medium again forgets the prepared copy.
    launcher_model_set_rom(m.get(), "small.bin");
    EXPECT_STREQ(launcher_model_effective_rom_path(m.get()), "small.bin");
}

TEST_F(LauncherRomPatch, FailuresAreShownAndWriteNothing) {
    struct Case {
        const char* what;
        const char* patch;
        // A plain function pointer is enough because the lambdas capture nothing; each can change
        // just the config it is given.
        void (*configure)(RecompLauncherCConfig&);
        const char* message;
    } cases[] = {
        {"no SHA-1 list, CRC matched", "shuffle.bps",
         [](RecompLauncherCConfig& c) {
             // With the list removed, a matching CRC-32 is the best the ROM can show, and that
             // must not be enough for patching.
             c.rom_sha1_list = nullptr;
             c.rom_sha1_count = 0;
             c.rom_crc32_valid = 1; // the game's CRC-32 is filled in after the start
         },
         "The source ROM must verify before applying a patch."},
        {"no cache folder", "shuffle.bps",
         [](RecompLauncherCConfig& c) { c.rom_patch_cache_dir = ""; },
         "Patch file or cache directory is unavailable."},
        {"missing patch", "missing.bps", [](RecompLauncherCConfig&) {},
         "Could not read the source ROM or patch file."},
        {"patch for another image", "edits.bps", [](RecompLauncherCConfig&) {},
         "Patch rejected: wrong source, invalid data, or checksum failure."},
        {"other patch release", "shuffle.bps",
         [](RecompLauncherCConfig& c) {
             // These 40 digits are not the SHA-1 of the patched result. The patch itself applies,
             // and the copy is still refused before it reaches the cache.
             c.patched_rom_sha1 = "0123456789012345678901234567890123456789";
         },
         "This executable was built for a different patch release."},
        {"cache folder missing", "shuffle.bps",
         [](RecompLauncherCConfig& c) { c.rom_patch_cache_dir = "nowhere/"; },
         "Could not write the patched-ROM cache."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The config is built anew for each row so that the change made by one lambda does not
        // carry over to the next.
        config = cartridge_config();
        config.offer_rom_patch = 1;
        config.rom_patch_cache_dir = "cache";
        config.rom_sha1_list = sha1_list;
        config.rom_sha1_count = 1;
        c.configure(config);
        start(c.patch);
        // The expected CRC-32 is put into the running model, and choosing the ROM again makes it
        // compare. The assertion makes sure that the row reaches its intended state: CRC matched,
        // SHA-1 unknown.
        if (config.rom_crc32_valid) {
            const std::string bytes = read_file_bytes(dir() / "small.bin");
            m->rom_crc32 = loomkit_crc32_compute(bytes.data(), bytes.size());
            launcher_model_set_rom(m.get(), "small.bin");
            ASSERT_EQ(m->rom_crc_ok, 1);
        }
        EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 0);
        EXPECT_STREQ(m->rom_patch_message, c.message);
        EXPECT_STREQ(m->patched_rom_path, "");
        // An empty folder rules out a leftover temporary file as well as a finished copy.
        EXPECT_TRUE(fs::is_empty(dir() / "cache"));
    }

    // A cache name that does not fit is refused before anything is written.
    config = cartridge_config();
    config.offer_rom_patch = 1;
    config.rom_sha1_list = sha1_list;
    config.rom_sha1_count = 1;
    // The full path would have 460 + 1 + 40 + 1 + 40 + 4 = 546 characters. The folder does not
    // exist either, so getting the length message, not the write error, shows that the length is
    // checked first.
    const std::string deep(460, 'd');
    config.rom_patch_cache_dir = deep.c_str();
    start("shuffle.bps");
    EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 0);
    EXPECT_STREQ(m->rom_patch_message, "The patched-ROM cache path is too long.");
}

TEST_F(LauncherRomPatch, PatchChoiceOperations) {
    config.offer_rom_patch = 0;
    launcher_model_init(m.get(), nullptr, &config, "small.bin");
    launcher_model_set_rom_patch(m.get(), "shuffle.bps");
    EXPECT_STREQ(m->settings.rom_patch_path, "");            // not offered
    // A result of 1 means that the launch may go on, not that a copy was made. The null model at
    // the end gives 1 for the same reason.
    EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 1); // nothing to prepare
    EXPECT_STREQ(m->settings.rom_patch_source, "small.bin");

    config.offer_rom_patch = 1;
    launcher_model_init(m.get(), nullptr, &config, "small.bin");
    // Without a path there is nothing to switch on, so the toggle leaves the setting at 0 and
    // explains why. Choosing a patch then enables it and removes the message.
    launcher_model_toggle_rom_patch(m.get());
    EXPECT_EQ(m->settings.rom_patch_enabled, 0);
    EXPECT_STREQ(m->rom_patch_message, "Select a patch file first.");
    launcher_model_set_rom_patch(m.get(), "shuffle.bps");
    EXPECT_EQ(m->settings.rom_patch_enabled, 1);
    EXPECT_STREQ(m->rom_patch_message, "");
    ASSERT_EQ(launcher_model_prepare_rom_patch(m.get()), 1);
    // Switching the patch off also drops the prepared path; otherwise the launch could still pick
    // the patched copy.
    launcher_model_toggle_rom_patch(m.get());
    EXPECT_EQ(m->settings.rom_patch_enabled, 0);
    EXPECT_STREQ(m->patched_rom_path, "");
    launcher_model_toggle_rom_patch(m.get());
    EXPECT_EQ(m->settings.rom_patch_enabled, 1);
    launcher_model_clear_rom_patch(m.get());
    EXPECT_EQ(m->settings.rom_patch_enabled, 0);
    EXPECT_STREQ(m->settings.rom_patch_path, "");
    EXPECT_STREQ(m->settings.rom_patch_sha1, "");
    EXPECT_EQ(launcher_model_prepare_rom_patch(nullptr), 1);
}
