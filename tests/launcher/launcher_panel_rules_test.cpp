// The panels' decisions without a window: card grids, the gamepads a player may choose, what a
// memory card is known to hold, the shown hotkeys, the audio rows, why buttons are disabled,
// the pad grid and the capture prompt.
#include "setup/launcher_binds.h"
#include "launcher/launcher_panel_rules.h"
#include "setup/launcher_input_sources.h"
#include "setup/launcher_settings_ops.h"
#include "tests/setup/launcher_test_support.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

TEST(PanelRules, PlayerCardsFitAsManyColumnsOfThreeHundredPixelsAsTheWidthAllows) {
    const struct {
        float width;
        int players, columns;
        float card;
    } cases[] = {
        {900, 4, 2, 442},   // int(916 / 316) = 2
        {300, 1, 1, 300},   // one card, the whole width
        {2000, 8, 6, 320},  // int(2016 / 316) = 6: (2000 - 5 * 16) / 6
        {2000, 2, 2, 992},  // never more columns than players
        {200, 3, 1, 200},   // narrower than one card: still one column
        {0.5f, 2, 1, 0.5f}, // below a pixel: the available width
    };
    for (const auto& c : cases) {
        const CardGrid g = launcher_player_card_grid(c.width, 16, c.players);
        EXPECT_EQ(g.columns, c.columns) << c.width;
        EXPECT_FLOAT_EQ(g.card_width, c.card) << c.width;
    }
    // Memory cards are at most 300 wide and there are at most two of them.
    EXPECT_EQ(launcher_memcard_grid(700, 8, 2).columns, 2);
    EXPECT_FLOAT_EQ(launcher_memcard_grid(700, 8, 2).card_width, 300);
    EXPECT_EQ(launcher_memcard_grid(500, 8, 2).columns, 1);
    EXPECT_EQ(launcher_memcard_grid(700, 8, 5).columns, 2); // out of range: two slots
}

TEST(PanelRules, AMemoryCardNobodyReadShowsUnknownUsageNeverInventedBlocks) {
    ModelBox m;
    RecompLauncherCConfig config = psx_config();
    launcher_model_init(m.get(), nullptr, &config, nullptr);
    const struct {
        unsigned char inspected, created;
        uint16_t mask;
        int blocks;
        const char* text;
    } cases[] = {
        {1, 0, 0x0025, 3, "3 / 15"},
        {1, 0, 0xFFFF, 15, "15 / 15"}, // only the 15 directory frames count
        {1, 0, 0x0000, 0, "0 / 15"},
        {0, 1, 0x7FFF, 0, "0 / 15"}, // just made by "New": empty, whatever the old mask said
        {0, 0, 0x0000, -1, "? / 15"},
        {0, 0, 0x0025, -1, "? / 15"}, // a mask left from before is not this card's
    };
    for (const auto& c : cases) {
        for (int slot = 0; slot < 2; ++slot) {
            m->memcard_inspected[slot] = c.inspected;
            m->memcard_created[slot] = c.created;
            m->memcard_used_mask[slot] = c.mask;
            EXPECT_EQ(launcher_memcard_blocks(m.get(), slot), c.blocks) << c.text;
            EXPECT_EQ(launcher_memcard_usage_text(launcher_memcard_blocks(m.get(), slot)), c.text);
        }
    }
    EXPECT_EQ(launcher_memcard_blocks(m.get(), 2), -1);
    EXPECT_EQ(launcher_memcard_blocks(nullptr, 0), -1);
}

TEST(PanelRules, TheVerdictLineOfAConsoleWithoutDiscChecksNamesItsMedium) {
    ModelBox m;
    RecompLauncherCConfig config = cartridge_config();
    config.media_noun = "Cartridge";
    launcher_model_init(m.get(), nullptr, &config, nullptr);
    bool good = true;
    m->media_selected = 0;
    EXPECT_EQ(launcher_media_verdict_text(m.get(), &good), "No Cartridge loaded");
    EXPECT_FALSE(good);
    m->media_selected = 1;
    m->rom_crc32_valid = 1;
    m->rom_crc_ok = 0;
    m->rom_sha256_count = 0;
    m->rom_sha1_count = 0;
    EXPECT_EQ(launcher_media_verdict_text(m.get(), &good), "Cartridge not recognized");
    EXPECT_FALSE(good);
    m->rom_crc_ok = 1;
    EXPECT_EQ(launcher_media_verdict_text(m.get(), &good), "Cartridge verified");
    EXPECT_TRUE(good);
    m->media_noun = nullptr;
    EXPECT_EQ(launcher_media_verdict_text(m.get(), &good), "ROM verified");
}

TEST(PanelRules, HotkeysShowTheProfileMaskPlusTheSolarKeysInUpToThreeColumns) {
    ModelBox m;
    RecompLauncherCConfig config = psx_config();
    launcher_model_init(m.get(), nullptr, &config, nullptr);
    std::vector<std::string> shown;
    const int mask = launcher_hotkey_shown_mask(m.get());
    for (int i = 0; i < 16; ++i)
        if (mask & (1 << i)) shown.push_back(launcher_hotkey_name(i));
    EXPECT_EQ(mask, 0xC391);
    EXPECT_EQ(shown,
              (std::vector<std::string>{"Fullscreen", "Fast-forward", "Volume up", "Volume down",
                                        "FPS readout", "Rewind", "Save states menu"}));
    m->offer_solar = 1;
    EXPECT_EQ(launcher_hotkey_shown_mask(m.get()), 0xC391 | 0x3800);
    LauncherSystemProfile bare = *m->profile;
    bare.hotkey_mask = 0;
    m->profile = &bare;
    EXPECT_EQ(launcher_hotkey_shown_mask(m.get()), 0x3800); // only the three solar keys
    m->profile = nullptr;
    m->offer_solar = 0;
    EXPECT_EQ(launcher_hotkey_shown_mask(m.get()), 0x7FF);
    for (const auto& [width, columns] : std::vector<std::pair<float, int>>{
             {800, 2}, {300, 1}, {1000, 3}, {100, 1}, {559, 1}, {560, 2}, {5000, 3}})
        EXPECT_EQ(launcher_hotkey_columns(width), columns) << width;
}

TEST(PanelRules, AudioRowsFollowTheOffers) {
    ModelBox m;
    RecompLauncherCConfig config = psx_config();
    launcher_model_init(m.get(), nullptr, &config, nullptr);
    m->offer_spu_hq = 0;
    m->offer_msu1 = 0;
    m->audio_device_count = 0;
    m->language_count = 0;
    using Rows = std::vector<std::string>;
    const auto rows = [&] {
        Rows out;
        for (const char* r : launcher_audio_rows(m.get()))
            out.push_back(r);
        return out;
    };
    EXPECT_EQ(rows(), (Rows{"Sample rate", "Volume"}));
    EXPECT_FALSE(launcher_audio_panel_grows(m.get()));
    static const char* const kDevices[] = {"", "USB Headset"};
    m->audio_device_count = 2; // without the name list there is no device row
    EXPECT_EQ(rows(), (Rows{"Sample rate", "Volume"}));
    m->audio_device_names = kDevices;
    m->offer_spu_hq = 1;
    m->language_count = 2;
    EXPECT_EQ(rows(),
              (Rows{"Sample rate", "Volume", "Output device", "High-quality SPU", "Language"}));
    EXPECT_TRUE(launcher_audio_panel_grows(m.get()));
}

TEST(PanelRules, DisabledButtonsSayWhy) {
    ModelBox m;
    RecompLauncherCConfig config = psx_config();
    launcher_model_init(m.get(), nullptr, &config, nullptr);
    // Optimize FMV Playback.
    m->media_selected = 0;
    EXPECT_STREQ(launcher_pgo_disabled_reason(m.get()), "Select a disc image first.");
    m->media_selected = 1;
    std::strcpy(m->media_path, "/games/disc.cue");
    std::strcpy(m->media_size_label, "--"); // the file could not be read
    EXPECT_STREQ(launcher_pgo_disabled_reason(m.get()), "Select a disc image first.");
    std::strcpy(m->media_size_label, "600 MB");
    EXPECT_EQ(launcher_pgo_disabled_reason(m.get()), nullptr);
    m->job_running = 1;
    EXPECT_STREQ(launcher_pgo_disabled_reason(m.get()), "A build job is already running.");
    // Use Corvane BIOS.
    m->settings.bios_path[0] = '\0';
    EXPECT_FALSE(launcher_use_openbios_enabled(m.get()));
    EXPECT_STREQ(launcher_use_openbios_tooltip(m.get()), "Corvane BIOS is already selected.");
    std::strcpy(m->settings.bios_path, "/bios/retail.bin");
    EXPECT_TRUE(launcher_use_openbios_enabled(m.get()));
    EXPECT_STREQ(launcher_use_openbios_tooltip(m.get()),
                 "Switch to bundled Corvane BIOS (no rebuild).");
    // FMV filtering with antialiasing offered and off.
    m->offer_aa = 1;
    m->settings.antialiasing = 0;
    EXPECT_TRUE(launcher_fmv_filter_forced_nearest(m.get()));
    m->settings.antialiasing = 1;
    EXPECT_FALSE(launcher_fmv_filter_forced_nearest(m.get()));
    // Rename and Delete need a pad with a GUID.
    m->settings.player_source[0] = kLmSourceKeyboard;
    EXPECT_FALSE(launcher_pad_profile_editable(m.get(), 0));
    m->settings.player_source[0] = kLmSourceGamepad;
    m->settings.pad_guid[0][0] = '\0';
    EXPECT_FALSE(launcher_pad_profile_editable(m.get(), 0));
    std::strcpy(m->settings.pad_guid[0], "0300aaaa");
    EXPECT_TRUE(launcher_pad_profile_editable(m.get(), 0));
}

TEST(PanelRules, ThePadGridAndTheCapturePrompt) {
    const char* const expected[8][3] = {
        {"Up", "Cross", "L1"},
        {"Down", "Circle", "L2"},
        {"Left", "Square", "R1"},
        {"Right", "Triangle", "R2"},
        {"L-Stick Up", "R-Stick Up", "Start"},
        {"L-Stick Down", "R-Stick Down", "Select"},
        {"L-Stick Left", "R-Stick Left", "L3"},
        {"L-Stick Right", "R-Stick Right", "R3"},
    };
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_STREQ(kPsxPadButtons[launcher_psx_pad_grid_button(r, c)], expected[r][c]);
    EXPECT_EQ(launcher_psx_pad_grid_button(8, 0), -1);

    ModelBox m;
    RecompLauncherCConfig config = psx_config();
    launcher_model_init(m.get(), nullptr, &config, nullptr);
    EXPECT_EQ(launcher_psx_capture_prompt(m.get()), "");
    m->capture_active = 1;
    m->capture_pad = 1;
    m->capture_index = 6;
    EXPECT_EQ(launcher_psx_capture_prompt(m.get()), "Map an input to Cross (Esc cancels)");
    m->map_all_active = 1;
    EXPECT_EQ(launcher_psx_capture_prompt(m.get()),
              "Map an input to Cross (Esc cancels) \xE2\x80\x94 Map All");
    m->capture_wait_release = 1;
    EXPECT_EQ(launcher_psx_capture_prompt(m.get()),
              "Release Button (Esc cancels) \xE2\x80\x94 Map All");
    m->capture_wait_release = 0;
    m->map_all_active = 0;
    m->capture_index = 24;
    EXPECT_EQ(launcher_psx_capture_prompt(m.get()), "Map an input to ? (Esc cancels)");
    m->capture_pad = 0; // a key capture has no pad prompt
    EXPECT_EQ(launcher_psx_capture_prompt(m.get()), "");
}

// The gamepads a player may choose: those input.ini knows, the player's own, the connected ones.
class SourceList : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        RecompLauncherCConfig config = psx_config();
        config.max_players = 2;
        launcher_model_init(m.get(), nullptr, &config, nullptr);
        launcher_binds_load(m.get(), (dir() / "config.ini").c_str(),
                            (dir() / "keybinds.ini").c_str());
    }
    static LauncherPadInfo pad(uint32_t id, const char* name, const char* guid) {
        LauncherPadInfo p{};
        p.instance_id = id;
        std::snprintf(p.name, sizeof p.name, "%s", name);
        std::snprintf(p.guid, sizeof p.guid, "%s", guid);
        return p;
    }
    // Makes input.ini remember a pad under a name the player gave it.
    void remember(const char* guid, const char* name) {
        launcher_model_set_source(m.get(), 1, kLmSourceGamepad, 0, name, guid);
        launcher_binds_rename_psx_gamepad(m.get(), 2, name);
        launcher_model_set_source(m.get(), 1, kLmSourceKeyboard, 0, nullptr, nullptr);
    }
    ModelBox m;
};

TEST_F(SourceList, NoGamepadAtAllGivesAnEmptyList) {
    EXPECT_TRUE(launcher_pad_candidates(m.get(), 0, nullptr, 0).empty());
}

TEST_F(SourceList, APadKnownAndConnectedIsListedOnceUnderItsOwnName) {
    remember("03000000aaaa00000000000000000000", "Living room pad");
    const LauncherPadInfo pads[] = {pad(7, "Xbox Controller", "03000000aaaa00000000000000000000"),
                                    pad(9, "Gamepad", "03000000bbbb00000000000000000000")};
    const std::vector<PadCandidate> list = launcher_pad_candidates(m.get(), 0, pads, 2);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].guid, "03000000aaaa00000000000000000000");
    EXPECT_EQ(list[0].name, "Living room pad"); // the player's own name wins
    EXPECT_EQ(list[0].instance_id, 7);
    EXPECT_TRUE(list[0].connected);
    EXPECT_EQ(launcher_pad_candidate_text(list[0]), "Living room pad");
    EXPECT_EQ(list[1].name, "Controller"); // "Gamepad" is no name
    EXPECT_FALSE(list[0].selected || list[1].selected || list[0].disabled || list[1].disabled);
}

TEST_F(SourceList, ARememberedPadThatIsUnpluggedIsListedAsDisconnected) {
    remember("03000000cccc00000000000000000000", "Arcade stick");
    const std::vector<PadCandidate> list = launcher_pad_candidates(m.get(), 0, nullptr, 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_FALSE(list[0].connected);
    EXPECT_EQ(launcher_pad_candidate_text(list[0]), "Arcade stick (disconnected)");
    PadCandidate long_name = list[0];
    long_name.name = std::string(120, 'x');
    EXPECT_EQ(launcher_pad_candidate_text(long_name).size(), 95u);
}

TEST_F(SourceList, APadAnotherPlayerHoldsIsDisabledAndTheOwnOneSelected) {
    const LauncherPadInfo pads[] = {pad(7, "Pad A", "03000000aaaa00000000000000000000"),
                                    pad(8, "Pad B", "03000000bbbb00000000000000000000")};
    launcher_model_set_source(m.get(), 0, kLmSourceGamepad, 7, "Pad A", pads[0].guid);
    const std::vector<PadCandidate> second = launcher_pad_candidates(m.get(), 1, pads, 2);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_TRUE(second[0].disabled);
    EXPECT_FALSE(second[1].disabled);
    EXPECT_FALSE(second[0].selected);
    const std::vector<PadCandidate> first = launcher_pad_candidates(m.get(), 0, pads, 2);
    EXPECT_TRUE(first[0].selected);
    EXPECT_FALSE(first[0].disabled);
    // A player beyond the visible ones does not hold a pad.
    launcher_model_set_source(m.get(), 0, kLmSourceKeyboard, 0, nullptr, nullptr);
    launcher_model_set_source(m.get(), 5, kLmSourceGamepad, 7, "Pad A", pads[0].guid);
    EXPECT_FALSE(launcher_pad_candidates(m.get(), 1, pads, 2)[0].disabled);
}

// The controller view's writes (pad mapping, keys, hotkeys) replace each file whole: a new file
// takes the old one's name, so a reader never sees half a file, and no temporary is left over.
TEST_F(SourceList, EveryBindingWriteReplacesItsFileWhole) {
    const char* guid = "03000000aaaa00000000000000000000";
    launcher_model_set_source(m.get(), 0, kLmSourceGamepad, 7, "Pad A", guid);
    const auto write_all = [&](int round) {
        launcher_binds_set_pad_button(m.get(), 1, 6, 1, round, 0);
        launcher_binds_set_button_slot(m.get(), 1, 6, 0, 14 + round);
        launcher_binds_set_hotkey(m.get(), 0, 'a' + round, 0);
    };
    const auto inode = [&](const char* name) {
        struct stat st {};
        return stat((dir() / name).c_str(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    write_all(0);
    const char* const files[] = {"input.ini", "keybinds.ini", "config.ini"};
    // A reader that opened the files before the next writes keeps reading the old ones whole.
    std::vector<int> readers;
    std::vector<std::string> old_text;
    for (const char* f : files) {
        readers.push_back(open((dir() / f).c_str(), O_RDONLY));
        ASSERT_GE(readers.back(), 0) << f;
        old_text.push_back(read_file_bytes(dir() / f));
    }
    write_all(1);
    for (size_t i = 0; i < 3; ++i) {
        struct stat held {};
        ASSERT_EQ(fstat(readers[i], &held), 0);
        EXPECT_NE(inode(files[i]), held.st_ino) << files[i];
        std::string seen(static_cast<size_t>(held.st_size), '\0');
        EXPECT_EQ(pread(readers[i], seen.data(), seen.size(), 0), held.st_size);
        EXPECT_EQ(seen, old_text[i]) << files[i];
        EXPECT_NE(read_file_bytes(dir() / files[i]), old_text[i]) << files[i];
        close(readers[i]);
    }
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir()))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"config.ini", "input.ini", "keybinds.ini"}));
}

} // namespace
