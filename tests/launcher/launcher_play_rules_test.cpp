// What PLAY says and does, and the setup wizard's texts and rules, on launcher models set up
// field by field.
#include "launcher/launcher_dialogs.h"
#include "launcher/launcher_footer.h"
#include "launcher/launcher_setup_wizard.h"
#include "mods/launcher_mod_provider.h"
#include "tests/setup/launcher_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class PlayRules : public ::testing::Test {
  protected:
    void SetUp() override { reset(psx_config()); }
    void reset(RecompLauncherCConfig config) {
        config_ = config;
        launcher_model_init(model_.get(), nullptr, &config_, nullptr);
        m = model_.get();
    }
    void select_disc(const char* path, int verdict) {
        m->media_selected = 1;
        std::strcpy(m->media_path, path);
        std::strcpy(m->media_size_label, "650 MB");
        m->disc_verdict = verdict;
    }
    RecompLauncherCConfig config_;
    ModelBox model_;
    LauncherModel* m = nullptr;
};

TEST_F(PlayRules, TheDisabledTooltipNamesTheFirstThingMissing) {
    const struct {
        const char* why;
        bool bios_offered, bios_ok, selected;
        const char* size;
        int verdict;
        bool job;
        const char* noun;
        const char* expected;
    } cases[] = {
        {"BIOS first", true, false, false, "", 0, false, "Disc",
         "Select a valid BIOS first (or Use Corvane BIOS when this build allows it)."},
        {"nothing chosen", false, false, false, "", 0, false, "Disc", "Select a valid Disc first"},
        {"unreadable file", true, true, true, "--", 1, false, "Disc", "Select a valid Disc first"},
        {"no verdict", false, false, true, "650 MB", 0, false, "Disc",
         "Select a verified Disc first"},
        {"wrong dump", false, false, true, "650 MB", 3, false, "Disc",
         "Select a verified Disc first"},
        {"job running", false, false, true, "650 MB", 1, true, "Disc",
         "Wait for the current setup job to finish"},
        {"otherwise", false, false, true, "650 MB", 2, false, "Disc", "Select a valid Disc first"},
        {"no noun", false, false, false, "", 0, false, nullptr, "Select a valid ROM first"},
        {"a noun that looks like a format", false, false, false, "", 0, false, "%s%n",
         "Select a valid %s%n first"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        reset(psx_config());
        m->offer_bios_choice = c.bios_offered;
        m->bios_ok = c.bios_ok;
        m->media_selected = c.selected;
        std::strcpy(m->media_size_label, c.size);
        m->disc_verdict = c.verdict;
        m->job_running = c.job;
        m->media_noun = c.noun;
        EXPECT_EQ(launcher_play_disabled_reason(m), c.expected);
    }
    // A disc the boot check refused is refused with the check's sentence.
    reset(psx_config());
    m->media_selected = 1;
    std::strcpy(m->media_size_label, "650 MB");
    m->disc_verdict = 3;
    std::strcpy(m->disc_message, "The disc's SYSTEM.CNF is empty: it names no program, so the "
                                 "BIOS would not start it.");
    EXPECT_EQ(launcher_play_disabled_reason(m), m->disc_message);
}

TEST_F(PlayRules, NoDiscMeansNoPlay) {
    EXPECT_FALSE(launcher_play_enabled(m));
    select_disc("/discs/game.cue", 1);
    EXPECT_TRUE(launcher_play_enabled(m));
}

// A provider whose commit answers as told and whose error entry says what it was given.
struct FakeProvider {
    int commit_result = 0;
    const char* error_text = nullptr;
    std::string committed;
    RecompLauncherCModProvider table{};
    FakeProvider() {
        table.user = this;
        table.commit = [](void* user, const char* path) {
            auto* self = static_cast<FakeProvider*>(user);
            self->committed = path != nullptr ? path : "(null)";
            return self->commit_result;
        };
        table.error = [](void* user) { return static_cast<FakeProvider*>(user)->error_text; };
    }
};

TEST_F(PlayRules, PressingPlayCommitsTheModsOrKeepsTheLauncherOpenWithTheirError) {
    const struct {
        const char* why;
        bool has_commit, has_error_entry;
        int commit_result;
        const char* error_text;
        LauncherResult exit_request;
        const char* status;
    } cases[] = {
        {"commit succeeds", true, true, 1, nullptr, kLauncherPlay, ""},
        {"no commit entry", false, true, 0, "unused", kLauncherPlay, ""},
        {"failure with text", true, true, 0, "Package 'x' needs 1.2", kLauncherRunning,
         "Package 'x' needs 1.2"},
        {"failure, empty text", true, true, 0, "", kLauncherRunning, "The mod operation failed."},
        {"failure, null text", true, true, 0, nullptr, kLauncherRunning,
         "The mod operation failed."},
        {"failure, no error entry", true, false, 0, nullptr, kLauncherRunning,
         "The mod operation failed."},
        {"failure text with a format", true, true, 0, "%s %n %x", kLauncherRunning, "%s %n %x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        reset(psx_config());
        select_disc("/discs/game.cue", 1);
        FakeProvider provider;
        provider.commit_result = c.commit_result;
        provider.error_text = c.error_text;
        if (!c.has_commit) provider.table.commit = nullptr;
        if (!c.has_error_entry) provider.table.error = nullptr;
        m->mod_provider = &provider.table;
        launcher_press_play(m);
        EXPECT_EQ(m->exit_request, c.exit_request);
        EXPECT_STREQ(m->mods_status, c.status);
        if (c.has_commit) {
            EXPECT_EQ(provider.committed, "/discs/game.cue");
        }
    }
    // Without a provider PLAY plays at once.
    reset(psx_config());
    select_disc("/discs/game.cue", 1);
    launcher_press_play(m);
    EXPECT_EQ(m->exit_request, kLauncherPlay);
}

TEST_F(PlayRules, ABiosOutsideTheBuildAsksBeforeAnythingIsCommitted) {
    select_disc("/discs/game.cue", 1);
    m->offer_bios_choice = 1;
    std::strcpy(m->settings.bios_path, "/bios/SCPH7502.BIN");
    m->bios_ok = 1;
    m->bios_needs_generate = 1;
    FakeProvider provider;
    provider.commit_result = 1;
    m->mod_provider = &provider.table;
    ASSERT_TRUE(launcher_play_enabled(m));
    launcher_press_play(m);
    EXPECT_EQ(m->bios_play_prompt_open, 1);
    EXPECT_EQ(m->exit_request, kLauncherRunning);
    EXPECT_TRUE(provider.committed.empty());
}

TEST(SkipLauncherText, NamesOnlyWaysBackThatWork) {
    const std::string text = kSkipLauncherWayBack;
    EXPECT_NE(text.find("--launcher"), std::string::npos);
    EXPECT_NE(text.find("skip_launcher = false"), std::string::npos);
    EXPECT_NE(text.find("[launcher]"), std::string::npos);
    EXPECT_NE(text.find("settings.toml"), std::string::npos);
    EXPECT_EQ(text.find("config.ini"), std::string::npos);
    EXPECT_EQ(text.find("SkipLauncher"), std::string::npos);
}

TEST(SetupWizard, PlatformFamiliesComeFromThePlatformName) {
    const struct {
        const char* name;
        SetupFamily family;
    } cases[] = {
        {"PLAYSTATION", kFamilyPlayStation},
        {"Sony PlayStation", kFamilyPlayStation},
        {"psx", kFamilyPlayStation},
        {"ps1 mini", kFamilyPlayStation},
        {"GAME BOY ADVANCE", kFamilyGba},
        {"gba", kFamilyGba},
        {"Super Nintendo", kFamilySnes},
        {"SNES", kFamilySnes},
        {"GAME BOY", kFamilyOther},
        {"", kFamilyOther},
        {nullptr, kFamilyOther},
    };
    for (const auto& c : cases)
        EXPECT_EQ(setup_platform_family(c.name), c.family) << (c.name ? c.name : "(null)");
}

TEST_F(PlayRules, TheMediaStepExplainsWhatThisConsoleNeeds) {
    m->offer_bios_choice = 1;
    m->setup_forced = 1; // a first setup, not a confirmation of cleared picks
    ASSERT_FALSE(launcher_model_setup_media_confirm_only(m));
    EXPECT_EQ(setup_media_title(m), "Setup required");
    const std::string psx = setup_media_intro(m);
    EXPECT_EQ(psx.rfind("Test Game needs a playable Disc before you can launch. This build "
                        "includes a bundled BIOS (Corvane BIOS) by default.",
                        0),
              0u)
        << psx;
    EXPECT_NE(psx.find("Pick your Disc below (you must legally own these dumps)."),
              std::string::npos);
    // The disc check takes an .iso (a single data track), so the text does not refuse one.
    EXPECT_NE(psx.find("(a single-track .iso is accepted too)"), std::string::npos) << psx;
    EXPECT_EQ(psx.find("not accepted"), std::string::npos) << psx;

    m->offer_bios_choice = 0;
    m->title = "%n%s";
    m->media_noun = nullptr;
    EXPECT_EQ(setup_media_intro(m), "%n%s needs a playable ROM before you can launch. Pick your "
                                    "file below (you must legally own this dump).");

    m->title = nullptr;
    m->platform_name = "SNES";
    m->media_noun = "ROM";
    EXPECT_EQ(setup_media_intro(m), "this game needs a playable Super Nintendo ROM before you "
                                    "can launch. Pick your file below (you must legally own "
                                    "this dump).");
}

TEST_F(PlayRules, TheFinishButtonSaysWhyItWaits) {
    m->offer_bios_choice = 1;
    EXPECT_EQ(setup_finish_tooltip(m), "Select a Disc first");
    select_disc("/discs/game.cue", 1);
    m->job_running = 1;
    EXPECT_EQ(setup_finish_tooltip(m), "Wait for the current job to finish");
    m->job_running = 0;
    m->bios_ok = 0;
    EXPECT_EQ(setup_finish_tooltip(m), "BIOS check required");
    m->bios_ok = 1;
    m->netplay_enabled = 1;
    m->disc_fingerprint_ok = 0;
    EXPECT_EQ(setup_finish_tooltip(m), "Disc mount / track layout not accepted");
    m->disc_fingerprint_ok = 1;
    EXPECT_EQ(setup_finish_tooltip(m), "");
}

TEST_F(PlayRules, ATrackImageIsAnsweredWithAHintToPickTheCue) {
    const struct {
        const char* path;
        const char* ext; // null: no warning
    } cases[] = {
        {"/d/game (Track 1).bin", ".bin"}, {"/d/game.IMG", ".IMG"},  {"/d/game.car", ".car"},
        {"/d/game.cue", nullptr},          {"/d.bin/game", nullptr}, {"/d/game", nullptr},
    };
    for (const auto& c : cases) {
        select_disc(c.path, 1);
        const std::string w = setup_track_image_warning(m);
        if (c.ext == nullptr) {
            EXPECT_EQ(w, "") << c.path;
            continue;
        }
        EXPECT_EQ(w, std::string("You picked a track image (") + c.ext +
                         "). Prefer the matching .cue in the same folder so multitrack discs "
                         "are handled correctly.");
    }
    // Not for other consoles.
    m->platform_name = "SUPER NINTENDO";
    select_disc("/d/game.bin", 1);
    EXPECT_EQ(setup_track_image_warning(m), "");
}

TEST(SetupProgress, WarningsAreTheStatusTextsThatSayWhatNotToDo) {
    const struct {
        const char* status;
        bool warn;
    } cases[] = {
        {"WARNING: low disk space", true},
        {"WARNINGS", true},
        {"warning: lower case", false},
        {"Training... DO NOT close the video window", true},
        {"Do not close the launcher", true},
        {"Compiling 12/40", false},
        {"", false},
        {nullptr, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(setup_status_is_warning(c.status), c.warn) << (c.status ? c.status : "(null)");
}

TEST(SetupLinks, OnlyWebAddressesAreOpened) {
    const struct {
        const char* url;
        bool ok;
    } cases[] = {
        {"https://github.com/superg/redumper", true},
        {"http://example.org/a?b=c#d", true},
        {"HTTPS://EXAMPLE.ORG", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.org", false},
        {"https://", false},
        {"https:///path", false},
        {"https://a.org/x y", false},
        {"https://a.org/\"; rm -rf ~", false},
        {"https://a.org/\n--flag", false},
        {"--new-window https://a.org", false},
        {"", false},
        {nullptr, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(setup_url_is_web_address(c.url), c.ok) << (c.url ? c.url : "(null)");
}

} // namespace
