// Selecting the medium: names, size labels, cartridge hashes (checked against Python's
// hashlib/zlib) and the host's disc verdict.
#include "launcher_test_support.h"
#include "setup/loomkit.h"
#include "setup_fixtures.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace fs = std::filesystem;

namespace {

class LauncherMedia : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        fake_host().reset();
    }
    ModelBox m;
};

struct HashRow {
    uint32_t crc = 0;
    std::string sha1;
    std::vector<uint8_t> sha256;
};

HashRow hashes_of(const std::string& name, int start) {
    for (const auto& row : read_manifest(setup_fixture_dir() / "hashes" / "hashes.txt")) {
        if (row[0] != name || std::stoi(row[1]) != start) continue;
        HashRow h;
        h.crc = uint32_t(std::stoul(row[2], nullptr, 16));
        h.sha1 = row[3];
        for (size_t i = 0; i < 64; i += 2)
            h.sha256.push_back(uint8_t(std::stoul(row[4].substr(i, 2), nullptr, 16)));
        return h;
    }
    ADD_FAILURE() << "no hashes for " << name;
    return {};
}

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

} // namespace

TEST_F(LauncherMedia, NoMediumShowsNoneAndBlocksPlay) {
    RecompLauncherCConfig config = psx_config();
    config.offer_msu1 = 1;
    config.msu1_patch_path = "msu.ips";
    for (const char* path : {(const char*)nullptr, ""}) {
        launcher_model_init(m.get(), nullptr, &config, path);
        EXPECT_EQ(m->media_selected, 0);
        EXPECT_STREQ(m->media_path, "");
        EXPECT_STREQ(m->media_display_name, "(none)");
        EXPECT_STREQ(m->media_size_label, "--");
        EXPECT_EQ(m->msu1_offer_open, 0);
        EXPECT_EQ(m->disc_verdict, 0);
        EXPECT_FALSE(launcher_model_can_launch(m.get()));
    }
}

TEST_F(LauncherMedia, CartridgesAreHashedWithoutTheirHeaders) {
    const fs::path dir = setup_fixture_dir() / "hashes";
    struct Case {
        const char* file;
        int start;
        const char* label;
    } cases[] = {
        {"cart.smc", 512, "1.00 MB (8 Mbit)"},
        {"game.nes", 16, "0.04 MB (0 Mbit)"},
        {"random.bin", 0, "0.29 MB (2 Mbit)"},
        {"abc.bin", 0, "0.00 MB (0 Mbit)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const HashRow h = hashes_of(c.file, c.start);
        const std::string wrong(40, '0');
        const std::string listed = upper(h.sha1); // the list may use either case
        const char* sha1_list[] = {nullptr, "abc", wrong.c_str(), listed.c_str()};
        const uint8_t(*sha256_list)[32] = reinterpret_cast<const uint8_t(*)[32]>(h.sha256.data());
        RecompLauncherCConfig config = cartridge_config();
        config.rom_crc32 = h.crc;
        config.rom_crc32_valid = 1;
        config.rom_sha256_list = sha256_list;
        config.rom_sha256_count = 1;
        config.rom_sha1_list = sha1_list;
        config.rom_sha1_count = 4;
        const std::string path = (dir / c.file).string();
        launcher_model_init(m.get(), nullptr, &config, path.c_str());
        EXPECT_EQ(m->media_selected, 1);
        EXPECT_STREQ(m->media_display_name, c.file);
        EXPECT_STREQ(m->media_size_label, c.label);
        EXPECT_EQ(m->media_sha1_hex, h.sha1);
        EXPECT_EQ(m->rom_crc_ok, 1);
        EXPECT_EQ(m->rom_sha256_ok, 1);
        EXPECT_EQ(m->rom_sha1_ok, 1);
        EXPECT_TRUE(launcher_model_rom_verified(m.get()));
        EXPECT_TRUE(launcher_model_can_launch(m.get()));

        // Another dump of the game fails every check and keeps PLAY disabled.
        config.rom_crc32 = h.crc ^ 1;
        config.rom_sha1_count = 3;
        launcher_model_init(m.get(), nullptr, &config, path.c_str());
        EXPECT_EQ(m->rom_crc_ok, 0);
        EXPECT_EQ(m->rom_sha1_ok, 0);
        EXPECT_EQ(m->rom_sha256_ok, 1);
        EXPECT_FALSE(launcher_model_rom_verified(m.get()));
        EXPECT_FALSE(launcher_model_can_launch(m.get()));
    }
}

TEST_F(LauncherMedia, CartridgeWithoutChecksAndUnreadableFiles) {
    write_file("dir/game.sfc", std::string(2048, 'x'));
    write_file("empty.sfc", "");
    RecompLauncherCConfig config = cartridge_config();
    launcher_model_init(m.get(), nullptr, &config, "dir/game.sfc");
    EXPECT_STREQ(m->media_display_name, "game.sfc");
    EXPECT_STREQ(m->media_sha1_hex, ""); // no SHA-1 list, no SHA-1 text
    EXPECT_FALSE(launcher_model_rom_verified(m.get()));
    EXPECT_TRUE(launcher_model_can_launch(m.get())); // nothing configured to check

    for (const char* path : {"missing.sfc", "empty.sfc", "dir"}) {
        launcher_model_set_rom(m.get(), path);
        EXPECT_EQ(m->media_selected, 1) << path;
        EXPECT_STREQ(m->media_size_label, "--") << path;
        EXPECT_FALSE(launcher_model_can_launch(m.get())) << path;
    }
    launcher_model_set_rom(m.get(), "C:\\games\\win.sfc");
    EXPECT_STREQ(m->media_display_name, "win.sfc");
    launcher_model_set_rom(nullptr, "x"); // a null model is ignored
}

TEST_F(LauncherMedia, HostDiscVerdictIsCopiedAndAFailedCheckNeverPasses) {
    write_file("game.cue", "FILE \"game.bin\" BINARY\n");
    const std::string long_serial(40, 'S');
    struct Case {
        const char* what;
        bool callback;
        bool answers;
        int verdict;
        const char* serial;
        const char* message;
        bool can_launch;
    } cases[] = {
        {"verified", true, true, 1, "SLUS-00001", "checked", true},
        {"warnings", true, true, 2, "SLUS-00001", "checked", true},
        {"failed", true, true, 3, "SLUS-00001", "checked", false},
        {"check could not run", true, false, 3, "", "Disc verification failed.", false},
        {"no check offered", false, false, 1, "SCUS-90817", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake_host().reset();
        if (c.answers) fake_host().discs["game.cue"] = disc_answer(c.verdict, c.serial, 1, "fp");
        RecompLauncherCConfig config = psx_config();
        config.region = "PAL";
        if (c.callback) config.disc_verify = fake_disc_verify;
        launcher_model_init(m.get(), nullptr, &config, "game.cue");
        EXPECT_EQ(m->disc_verdict, c.verdict);
        EXPECT_STREQ(m->disc_serial, c.serial);
        EXPECT_STREQ(m->disc_message, c.message);
        EXPECT_EQ(launcher_model_can_launch(m.get()), c.can_launch);
        if (!c.callback) {
            EXPECT_STREQ(m->disc_region, "PAL");
        }
    }

    // Texts longer than the model's fields are cut and terminated.
    fake_host().reset();
    RecompLauncherCDiscVerify answer = disc_answer(1, "SLUS-00001", 1, "fp");
    std::memset(answer.serial, 'S', sizeof answer.serial); // unterminated
    std::memset(answer.message, 'M', sizeof answer.message);
    fake_host().discs["game.cue"] = answer;
    RecompLauncherCConfig config = psx_config();
    config.disc_verify = fake_disc_verify;
    launcher_model_init(m.get(), nullptr, &config, "game.cue");
    EXPECT_EQ(std::strlen(m->disc_serial), 15u);
    EXPECT_EQ(std::strlen(m->disc_message), sizeof m->disc_message - 1);

    // Without any check and without a region the default region is used.
    config = psx_config();
    launcher_model_init(m.get(), nullptr, &config, "game.cue");
    EXPECT_STREQ(m->disc_region, "NTSC-U");
    EXPECT_EQ(m->disc_iso_found, 1);
}

TEST_F(LauncherMedia, MsuOfferNeedsAVerifiedCartridge) {
    write_file("game.sfc", std::string(1024, 'g'));
    const uint32_t crc = loomkit_crc32_compute(std::string(1024, 'g').data(), 1024);
    struct Case {
        int offer;
        const char* patch;
        uint32_t crc;
        bool open;
    } cases[] = {
        {1, "msu.ips", crc, true}, {0, "msu.ips", crc, false},     {1, "", crc, false},
        {1, nullptr, crc, false},  {1, "msu.ips", crc + 1, false},
    };
    for (const Case& c : cases) {
        RecompLauncherCConfig config = cartridge_config();
        config.offer_msu1 = c.offer;
        config.msu1_patch_path = c.patch;
        config.rom_crc32 = c.crc;
        config.rom_crc32_valid = 1;
        launcher_model_init(m.get(), nullptr, &config, "game.sfc");
        EXPECT_EQ(m->msu1_offer_open, c.open ? 1 : 0);
    }
    launcher_model_skip_msu1_patch(m.get());
    RecompLauncherCConfig config = cartridge_config();
    config.offer_msu1 = 1;
    config.msu1_patch_path = "msu.ips";
    config.rom_crc32 = crc;
    config.rom_crc32_valid = 1;
    launcher_model_init(m.get(), nullptr, &config, "game.sfc");
    launcher_model_skip_msu1_patch(m.get());
    EXPECT_EQ(m->msu1_offer_open, 0);
    EXPECT_EQ(m->msu1_offer_declined, 1);
    launcher_model_set_rom(m.get(), "game.sfc"); // a declined offer stays closed
    EXPECT_EQ(m->msu1_offer_open, 0);
}
