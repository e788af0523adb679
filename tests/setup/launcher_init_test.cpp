// Building the launcher model from the host's configuration and settings.
#include "launcher_test_support.h"
#include "setup/launcher_netplay_table.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Each test starts from a reset fake host and zeroed settings, then runs launcher_model_init and
// reads the model's fields. The tables below run init repeatedly on one model, so it has to
// overwrite what the previous row left there.
class LauncherInit : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        fake_host().reset();
        std::memset(&settings, 0, sizeof settings);
    }
    RecompLauncherCSettings settings;
    ModelBox m;
};

} // namespace

TEST_F(LauncherInit, NullConfigurationAndSettingsGiveAWorkingDefaultModel) {
    launcher_model_init(m.get(), nullptr, nullptr, nullptr);
    EXPECT_STREQ(m->title, "Unknown Game");
    EXPECT_STREQ(m->region, "");
    EXPECT_STREQ(m->media_noun, "ROM");
    EXPECT_EQ(m->max_players, 2);
    ASSERT_NE(m->profile, nullptr);
    EXPECT_STREQ(m->profile->system, "snes");
    EXPECT_EQ(m->view, 0);
    // Step 0 is the toolchain step and 1 the one after it. With no hook to ask, the toolchain
    // counts as ready and the step is skipped.
    EXPECT_EQ(m->setup_step, 1);
    EXPECT_EQ(m->toolchain_ready, 1);
    EXPECT_EQ(m->setup_wizard_open, 0);
    EXPECT_EQ(m->netplay_enabled, 0);
    EXPECT_EQ(m->mod_provider, nullptr);
    EXPECT_EQ(m->media_selected, 0);
    EXPECT_STREQ(m->media_display_name, "(none)");
    EXPECT_STREQ(m->media_size_label, "--");
    EXPECT_FALSE(launcher_model_can_launch(m.get()));

    // Every setting stays zero but the normalised ones.
    RecompLauncherCSettings expected;
    // memcmp also sees padding and the bytes behind string ends, so the expected structure has to
    // be zeroed as raw memory before its fields are set.
    std::memset(&expected, 0, sizeof expected);
    // Zero is not accepted for these fields. Supersampling and vsync are not among them: they stay
    // 0 here, while StoredValuesAreNormalised gets 1 from a stored 0 when settings and a
    // configuration are passed.
    expected.rewind_depth = 50;
    expected.rewind_interval = 15;
    expected.memcard_enabled[0] = expected.memcard_enabled[1] = 1;
    expected.fast_forward_speed = 2;
    EXPECT_EQ(std::memcmp(&m->settings, &expected, sizeof expected), 0);

    RecompLauncherCSettings out;
    // The filler makes a field that commit forgets visible: it would still hold 0xEE bytes and the
    // comparison with the expected settings would fail.
    std::memset(&out, 0xEE, sizeof out);
    launcher_model_commit(m.get(), &out);
    EXPECT_EQ(std::memcmp(&out, &expected, sizeof expected), 0);
    launcher_model_commit(m.get(), nullptr); // nothing to write to
}

// A host count of 0 gives 2 on the PlayStation; other counts are held between 1 and the console's
// own limit, so 9 becomes 8 there, -3 becomes 1, and 4 on the Super Nintendo becomes 2.
TEST_F(LauncherInit, PlayerCountFollowsTheHostAndTheConsole) {
    struct Case {
        const char* platform;
        int max_players;
        int expected;
    } cases[] = {
        {"PLAYSTATION", 0, 2}, {"PLAYSTATION", 9, 8},    {"PLAYSTATION", -3, 1},
        {"PLAYSTATION", 4, 4}, {"SUPER NINTENDO", 4, 2}, {"GAME BOY", 2, 1},
        {"NINTENDO 64", 8, 4},
    };
    for (const Case& c : cases) {
        RecompLauncherCConfig config = psx_config();
        config.platform_name = c.platform;
        config.max_players = c.max_players;
        launcher_model_init(m.get(), nullptr, &config, nullptr);
        EXPECT_EQ(m->max_players, c.expected) << c.platform << " " << c.max_players;
    }
}

// Letter case does not matter for the platform name. A name that matches nothing, or none at all,
// leaves the choice to offer_bios_choice: set, it selects psx, otherwise snes.
TEST_F(LauncherInit, ProfileFromThePlatformName) {
    struct Case {
        const char* platform;
        int console_offers;
        const char* system;
    } cases[] = {
        {"playstation", 0, "psx"}, {"Sega Genesis", 0, "genesis"}, {"GENESIS", 0, "genesis"},
        {"NINTENDO", 0, "nes"},    {"game boy color", 0, "gbc"},   {"Virtual Boy", 0, "vb"},
        {"Unknown Box", 1, "psx"}, {"Unknown Box", 0, "snes"},     {nullptr, 1, "psx"},
        {"", 0, "snes"},
    };
    for (const Case& c : cases) {
        RecompLauncherCConfig config;
        std::memset(&config, 0, sizeof config);
        config.platform_name = c.platform;
        config.offer_bios_choice = c.console_offers;
        launcher_model_init(m.get(), nullptr, &config, nullptr);
        ASSERT_NE(m->profile, nullptr);
        EXPECT_STREQ(m->profile->system, c.system) << (c.platform ? c.platform : "(null)");
    }
}

// Each row plants a raw value with store, adjusts the host side with configure and lets check read
// what init made of it. Rows are independent, because settings and configuration are built anew
// for each.
TEST_F(LauncherInit, StoredValuesAreNormalised) {
    struct Case {
        const char* what;
        void (*store)(RecompLauncherCSettings&);
        void (*configure)(RecompLauncherCConfig&);
        bool (*check)(const LauncherModel&);
    } cases[] = {
        // The settings cycle offers 30, so a stored 30 survives the start.
        {"rewind interval 30 kept", [](auto& s) { s.rewind_interval = 30; }, [](auto&) {},
         [](const auto& m) { return m.settings.rewind_interval == 30; }},
        {"rewind interval 7", [](auto& s) { s.rewind_interval = 7; }, [](auto&) {},
         [](const auto& m) { return m.settings.rewind_interval == 15; }},
        {"rewind depth 75", [](auto& s) { s.rewind_depth = 75; }, [](auto&) {},
         [](const auto& m) { return m.settings.rewind_depth == 50; }},
        {"rewind depth 200", [](auto& s) { s.rewind_depth = 200; }, [](auto&) {},
         [](const auto& m) { return m.settings.rewind_depth == 200; }},
        {"speed range 0..0", [](auto& s) { s.fast_forward_speed = 9; }, [](auto&) {},
         [](const auto& m) {
             // A range of 0..0 counts as not given and both ends become 2, so the stored 9 comes
             // down to 2.
             return m.ff_speed_min == 2 && m.ff_speed_max == 2 &&
                    m.settings.fast_forward_speed == 2;
         }},
        {"speed max below min", [](auto& s) { s.fast_forward_speed = 0; },
         [](auto& c) {
             // The minimum wins over a smaller maximum: 3 and 1 turn into the range 3..3, which
             // lifts the stored 0 to 3.
             c.ff_speed_min = 3;
             c.ff_speed_max = 1;
         },
         [](const auto& m) { return m.ff_speed_max == 3 && m.settings.fast_forward_speed == 3; }},
        {"speed clamped", [](auto& s) { s.fast_forward_speed = 10; },
         [](auto& c) { c.ff_speed_max = 4; },
         [](const auto& m) { return m.settings.fast_forward_speed == 4; }},
        {"renderer past the list", [](auto& s) { s.renderer = 5; },
         [](auto& c) {
             // The names must be static: the configuration keeps just the pointer, and init reads
             // it after this lambda has returned. With three names index 5 is out of range and
             // falls back to 1, as it does in the next row without a list.
             static const char* const kNames[] = {"Software", "OpenGL (Recommended)", "Vulkan"};
             c.renderer_names = kNames;
             c.renderer_count = 3;
         },
         [](const auto& m) { return m.settings.renderer == 1; }},
        {"renderer without a list", [](auto& s) { s.renderer = 5; }, [](auto&) {},
         [](const auto& m) { return m.settings.renderer == 1; }},
        {"deadzones",
         [](auto& s) {
             // Player 1's deadzone rules both players: 47 becomes 45 and then replaces the 10 of
             // player 2. The next row checks the limit of 50 through player 2's entry for the same
             // reason.
             s.deadzone_pct[0] = 47;
             s.deadzone_pct[1] = 10;
         },
         [](auto&) {},
         [](const auto& m) {
             return m.settings.deadzone_pct[0] == 45 && m.settings.deadzone_pct[1] == 45;
         }},
        {"deadzone above 50", [](auto& s) { s.deadzone_pct[0] = 99; }, [](auto&) {},
         [](const auto& m) { return m.settings.deadzone_pct[1] == 50; }},
        {"mouse defaults", [](auto& s) { s.player_source[0] = 2; },
         [](auto& c) { c.offer_mouse = 1; },
         [](const auto& m) {
             // The planted source is a gamepad, and the offered mouse turns it into a keyboard.
             // The mouse fields start at zero and init fills them in; the last bind becomes -1,
             // the value launcher_model_set_mouse_bind also stores for a negative code.
             const auto& s = m.settings;
             return s.player_source[0] == 1 && s.mouse_enabled == 1 &&
                    s.mouse_sensitivity == 0.06f && s.mouse_invert_y == 1 && s.mouse_bind[0] == 0 &&
                    s.mouse_bind[1] == 2 && s.mouse_bind[2] == -1;
         }},
        {"mouse sensitivity clamped", [](auto& s) { s.mouse_sensitivity = 3.0f; },
         [](auto& c) { c.offer_mouse = 1; },
         [](const auto& m) { return m.settings.mouse_sensitivity == 0.5f; }},
        {"window width", [](auto& s) { s.window_width = 1000; }, [](auto&) {},
         [](const auto& m) { return m.settings.window_width == 960; }},
        {"supersampling 0", [](auto& s) { s.supersampling = 0; }, [](auto&) {},
         [](const auto& m) { return m.settings.supersampling == 1; }},
        {"fmv filter 9", [](auto& s) { s.fmv_filter = 9; }, [](auto&) {},
         [](const auto& m) { return m.settings.fmv_filter == 4; }},
        {"vsync 0", [](auto& s) { s.vsync = 0; }, [](auto&) {},
         [](const auto& m) { return m.settings.vsync == 1; }},
        {"screen model 7", [](auto& s) { s.crt_filter = 7; }, [](auto&) {},
         [](const auto& m) { return m.settings.crt_filter == 3; }},
        {"aspect 2 with only 16:9", [](auto& s) { s.aspect = 2; },
         [](auto& c) { c.aspect_mask = 2; }, [](const auto& m) { return m.settings.aspect == 1; }},
        {"aspect 1 with only 21:9", [](auto& s) { s.aspect = 1; },
         [](auto& c) { c.aspect_mask = 4; }, [](const auto& m) { return m.settings.aspect == 0; }},
        {"aspect without choices", [](auto& s) { s.aspect = 7; }, [](auto&) {},
         [](const auto& m) { return m.settings.aspect == 7; }},
        {"patch not offered",
         [](auto& s) {
             // The flag, path and checksum are dropped together when the host offers no patching,
             // so no stale path remains in the settings.
             s.rom_patch_enabled = 1;
             std::strcpy(s.rom_patch_path, "a.ips");
             std::strcpy(s.rom_patch_sha1, "abc");
         },
         [](auto&) {},
         [](const auto& m) {
             return m.settings.rom_patch_enabled == 0 && m.settings.rom_patch_path[0] == '\0' &&
                    m.settings.rom_patch_sha1[0] == '\0';
         }},
        {"patch offered without a path", [](auto& s) { s.rom_patch_enabled = 1; },
         [](auto& c) { c.offer_rom_patch = 1; },
         [](const auto& m) { return m.settings.rom_patch_enabled == 0; }},
        {"pad modes validated",
         [](auto& s) {
             // Players 0 and 1 have no source: the invalid mode 0 becomes 1 and the valid 2 stays.
             // Player 2 is a keyboard, which cannot play analog, so its 1 turns into 2.
             s.pad_mode[0] = 0;
             s.pad_mode[1] = 2;
             s.player_source[2] = 1;
             s.pad_mode[2] = 1;
         },
         [](auto& c) { c.validate_pad_modes = 1; },
         [](const auto& m) {
             return m.settings.pad_mode[0] == 1 && m.settings.pad_mode[1] == 2 &&
                    m.settings.pad_mode[2] == 2;
         }},
        {"pad modes forced", [](auto& s) { s.pad_mode[0] = 1; },
         [](auto& c) { c.default_pad_mode = 7; },
         [](const auto& m) { return m.settings.pad_mode[0] == 2 && m.default_pad_mode == 2; }},
        {"netplay request zeroed", [](auto& s) { s.netplay_request.active = 1; }, [](auto&) {},
         [](const auto& m) { return m.settings.netplay_request.active == 0; }},
        {"memory cards enabled", [](auto& s) { s.memcard_enabled[1] = -1; }, [](auto&) {},
         [](const auto& m) {
             return m.settings.memcard_enabled[0] == 1 && m.settings.memcard_enabled[1] == -1;
         }},
    };
    for (const Case& c : cases) {
        std::memset(&settings, 0, sizeof settings);
        c.store(settings);
        RecompLauncherCConfig config = psx_config();
        c.configure(config);
        launcher_model_init(m.get(), &settings, &config, nullptr);
        EXPECT_TRUE(c.check(*m.get())) << c.what;
    }
}

// With one host table missing, both sets come from the stored settings, so the sources of keys and
// pads are not mixed: entry 3 is 103 and 203. With both tables present it is 4 and 12.
TEST_F(LauncherInit, AssistDefaultsNeedBothHostTables) {
    static const int kKeys[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    static const int kPads[8] = {9, 10, 11, 12, 13, 14, 15, 16};
    for (int i = 0; i < 8; ++i) {
        settings.assist_key_bind[i] = 100 + i;
        settings.assist_pad_bind[i] = 200 + i;
    }
    RecompLauncherCConfig config = psx_config();
    config.assist_key_defaults = &kKeys;
    launcher_model_init(m.get(), &settings, &config, nullptr);
    EXPECT_EQ(m->assist_key_defaults[3], 103);
    EXPECT_EQ(m->assist_pad_defaults[3], 203);
    config.assist_pad_defaults = &kPads;
    launcher_model_init(m.get(), &settings, &config, nullptr);
    EXPECT_EQ(m->assist_key_defaults[3], 4);
    EXPECT_EQ(m->assist_pad_defaults[3], 12);
}

// The hook fields are filled in from the beginning, and setup_hooks_present alone decides whether
// init looks at them. A host that leaves the flag at 0 gets none of them, not even setup_forced or
// the text.
TEST_F(LauncherInit, SetupHooksCountOnlyWhenThePresentFlagIsSet) {
    RecompLauncherCConfig config = psx_config();
    config.generate = fake_generate;
    config.toolchain_ready = fake_toolchain_ready;
    config.offer_toolchain_step = 1;
    config.setup_forced = 1;
    config.prepare_start_text = "Generating";
    launcher_model_init(m.get(), nullptr, &config, nullptr);
    EXPECT_EQ(m->generate, nullptr);
    EXPECT_EQ(m->toolchain_ready_hook, nullptr);
    EXPECT_EQ(m->setup_forced, 0);
    EXPECT_EQ(m->prepare_start_text, nullptr);
    EXPECT_EQ(m->setup_wizard_open, 0);
    EXPECT_EQ(m->toolchain_ready, 1);

    config.setup_hooks_present = 1;
    launcher_model_init(m.get(), nullptr, &config, nullptr);
    EXPECT_EQ(m->generate, fake_generate);
    EXPECT_EQ(m->setup_forced, 1);
    EXPECT_EQ(m->setup_wizard_open, 1); // no medium selected
}

// Step 0 holds the user at the toolchain while it is not ready or has an update pending; the row
// with 1 and 0 goes on to step 1. A repair note becomes the status text, and a null note leaves it
// empty.
TEST_F(LauncherInit, ToolchainStateDecidesTheWizardStep) {
    struct Case {
        int ready;
        int update;
        const char* note;
        int step;
        const char* status;
    } cases[] = {
        {0, 0, "Repair the build tools.", 0, "Repair the build tools."},
        {0, 0, nullptr, 0, ""},
        {1, 1, nullptr, 0, ""},
        {1, 0, nullptr, 1, ""},
    };
    for (const Case& c : cases) {
        fake_host().reset();
        fake_host().toolchain_ready = c.ready;
        fake_host().update_available = c.update;
        fake_host().repair_note = c.note;
        RecompLauncherCConfig config = psx_config();
        config.setup_hooks_present = 1;
        config.offer_toolchain_step = 1;
        config.open_setup_at_start = 1;
        config.toolchain_ready = fake_toolchain_ready;
        config.toolchain_update = fake_toolchain_update;
        config.toolchain_repair_note = fake_repair_note;
        launcher_model_init(m.get(), nullptr, &config, nullptr);
        SCOPED_TRACE(testing::Message() << c.ready << c.update);
        EXPECT_EQ(m->setup_wizard_open, 1);
        EXPECT_EQ(m->setup_step, c.step);
        EXPECT_EQ(m->toolchain_ready, c.ready);
        EXPECT_EQ(m->toolchain_update_available, c.update);
        EXPECT_STREQ(m->status_text, c.status);
        // The version is filled in for a ready toolchain even with no update pending, and stays
        // empty when it is not ready.
        EXPECT_STREQ(m->toolchain_latest_version, c.ready ? "2.0" : "");
    }
}

namespace {

int np_in_room(void*) {
    return 1;
}
int np_rollback(void*) {
    return 0;
}
int np_delay(void*) {
    return 1;
}
const char* np_name(void*) {
    return "Kestrel";
}
const char* np_url(void*) {
    return nullptr;
}

} // namespace

TEST_F(LauncherInit, NetplayTableIsAskedAtStart) {
    RecompLauncherCNetplayCallbacks table;
    std::memset(&table, 0, sizeof table);
    table.in_room = np_in_room;
    table.rollback_enabled_get = np_rollback;
    table.input_delay_get = np_delay;
    table.default_player_name = np_name;
    table.lobby_url_get = np_url;
    RecompLauncherCConfig config = psx_config();
    config.netplay = &table;
    config.offer_netplay = 1;
    config.open_netplay_at_start = 1;
    config.default_lobby_url = "10.0.0.2:7777";
    launcher_model_init(m.get(), &settings, &config, nullptr);
    EXPECT_EQ(m->netplay_enabled, 1);
    EXPECT_EQ(m->view, 3);
    EXPECT_EQ(m->np_lobby_started, 1);
    EXPECT_STREQ(m->np_joined_endpoint, "10.0.0.2:7777");
    EXPECT_EQ(m->np_lan_room, 1);
    // The host's rollback answer of 0 is taken as it is, but its delay of 1 is raised to 2.
    EXPECT_EQ(m->np_rollback_enabled, 0);
    EXPECT_EQ(m->np_input_delay, 2);
    // The settings hold no player name, so the host's default fills it, and the lobby name is
    // built from that. The name must therefore be settled first.
    EXPECT_STREQ(m->settings.player_name, "Kestrel");
    EXPECT_STREQ(m->np_lobby_name, "Kestrel's Lobby");
    EXPECT_STREQ(m->np_lobby_server, "");
    EXPECT_STREQ(m->np_host_port, "7777");
    EXPECT_EQ(m->np_selected_lobby, -1);

    // Leaving the Netplay view closes the lobby list; staying keeps it.
    launcher_model_set_view(m.get(), 3);
    EXPECT_EQ(m->np_lobby_started, 1);
    // View 7 does not exist and is ignored, so the model stays in view 3 and the next call is
    // still a real departure from Netplay.
    launcher_model_set_view(m.get(), 7);
    EXPECT_EQ(m->view, 3);
    launcher_model_set_view(m.get(), 0);
    EXPECT_EQ(m->np_lobby_started, 0);
    launcher_model_set_view(m.get(), 6);
    EXPECT_EQ(m->view, 6);

    // Without the offer the table is not used.
    config.offer_netplay = 0;
    // The table and open_netplay_at_start are still set; offer_netplay at 0 overrules both, and
    // the view falls back to 0.
    launcher_model_init(m.get(), nullptr, &config, nullptr);
    EXPECT_EQ(m->netplay_enabled, 0);
    EXPECT_EQ(m->view, 0);
}

TEST_F(LauncherInit, RestoreDefaultsKeepsTheOfferedRewindInterval) {
    RecompLauncherCConfig config = psx_config();
    launcher_model_init(m.get(), nullptr, &config, nullptr);
    m->settings.volume = 33;
    // This configuration brings no default settings, so the request does not even open the
    // confirmation.
    launcher_model_request_restore_defaults(m.get());
    EXPECT_EQ(m->restore_defaults_confirm_open, 0);
    // Opened by hand to get past the request and show that the restore checks for defaults itself.
    m->restore_defaults_confirm_open = 1;
    launcher_model_restore_defaults(m.get()); // no defaults: nothing changes
    EXPECT_EQ(m->settings.volume, 33);
    EXPECT_EQ(m->restore_defaults_confirm_open, 1);

    // Restored values pass through the same normalisation as stored ones: 30 is kept and 7 becomes
    // 15. The structure lives for one pass, which is why the configuration gets its address and
    // init runs again each time.
    for (int interval : {30, 7}) {
        RecompLauncherCSettings defaults;
        std::memset(&defaults, 0, sizeof defaults);
        defaults.volume = 80;
        defaults.rewind_interval = interval;
        defaults.rewind_depth = 150;
        config.default_settings = &defaults;
        launcher_model_init(m.get(), nullptr, &config, nullptr);
        EXPECT_TRUE(launcher_model_can_restore_defaults(m.get()));
        launcher_model_request_restore_defaults(m.get());
        EXPECT_EQ(m->restore_defaults_confirm_open, 1);
        launcher_model_restore_defaults(m.get());
        EXPECT_EQ(m->restore_defaults_confirm_open, 0);
        EXPECT_EQ(m->settings.volume, 80);
        EXPECT_EQ(m->settings.rewind_depth, 150);
        EXPECT_EQ(m->settings.rewind_interval, interval == 30 ? 30 : 15);
    }
    EXPECT_FALSE(launcher_model_can_restore_defaults(nullptr));
}

// Player 1's key labels are there before any capture, with (unbound) marking entries without a
// key; player 2's first label stays an empty string.
TEST_F(LauncherInit, BindingLabelsArePresetForPlayerOne) {
    RecompLauncherCConfig config = psx_config();
    launcher_model_init(m.get(), nullptr, &config, nullptr);
    EXPECT_STREQ(m->key_label[0][0], "Up");
    EXPECT_STREQ(m->key_label[0][4], "X");
    EXPECT_STREQ(m->key_label[0][11], "RShift");
    EXPECT_STREQ(m->key_label[0][12], "(unbound)");
    EXPECT_STREQ(m->key_label[0][23], "(unbound)");
    EXPECT_STREQ(m->pad2_label[0][23], "(unbound)");
    EXPECT_STREQ(m->key_label[1][0], "");

    // Player 12 is beyond the last index and is clamped to 7 rather than rejected, so the view
    // still opens.
    launcher_model_open_config(m.get(), 12);
    EXPECT_EQ(m->selected_player, 7);
    EXPECT_EQ(m->view, 2);
}
