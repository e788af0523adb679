// The BIOS choice with its confirmation state machine, the gates of PLAY, setup and netplay,
// and the setup sidecars, all against fake host callbacks.
#include "launcher_test_support.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

class LauncherBios : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        fake_host().reset();
        write_file("game.cue", "FILE \"game.bin\" BINARY\n");
        write_file("retail.bin", std::string(512, 'r'));
        retail = (dir() / "retail.bin").string();
        fake_host().discs["game.cue"] = disc_answer(1, "SLUS-00001", 1, "fp");
        fake_host().bios[""] = bios_answer(1, 0, 0, "");
        fake_host().bios[retail] = bios_answer(1, 1, 1, "");
    }

    void TearDown() override {
        lm_persist_setup_sidecars(nullptr); // also clears the copies beside the test program
        TempDirTest::TearDown();
    }

    // The frontend with the setup host's hooks, a ready toolchain and the disc selected.
    RecompLauncherCConfig setup_config() {
        RecompLauncherCConfig c = psx_config();
        c.disc_verify = fake_disc_verify;
        c.bios_verify = fake_bios_verify;
        c.persist_setup = fake_persist;
        c.offer_bios_choice = 1;
        c.setup_hooks_present = 1;
        c.offer_toolchain_step = 1;
        c.toolchain_ready = fake_toolchain_ready;
        c.generate = fake_generate;
        c.prepare_start_text = "Generating BIOS + game sources…";
        return c;
    }

    std::string retail;
    ModelBox m;
};

} // namespace

TEST_F(LauncherBios, EvaluationOfTheChosenBios) {
    write_file("plain.bin", "x");
    struct Case {
        const char* what;
        int offer;
        bool callback;
        const char* path;
        int ok;
        int needs_generate;
        const char* status;
    } cases[] = {
        {"not offered", 0, true, "missing.bin", 1, 0, ""},
        {"built-in, no check", 1, false, "", 1, 0, "Using Corvane BIOS."},
        {"file, no check", 1, false, "plain.bin", 1, 0, ""},
        {"missing file, no check", 1, false, "missing.bin", 0, 0, "BIOS file not found."},
        {"built-in, checked", 1, true, "", 1, 0, "Using Corvane BIOS."},
        {"retail not in build", 1, true, "RETAIL", 1, 1, ""},
        {"check fails", 1, true, "unknown.bin", 0, 0, "BIOS verification failed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecompLauncherCSettings settings;
        std::memset(&settings, 0, sizeof settings);
        std::strcpy(settings.bios_path,
                    std::strcmp(c.path, "RETAIL") == 0 ? retail.c_str() : c.path);
        RecompLauncherCConfig config = psx_config();
        config.offer_bios_choice = c.offer;
        if (c.callback) config.bios_verify = fake_bios_verify;
        launcher_model_init(m.get(), &settings, &config, nullptr);
        EXPECT_EQ(m->bios_ok, c.ok);
        EXPECT_EQ(m->bios_needs_generate, c.needs_generate);
        EXPECT_STREQ(m->bios_status_text, c.status);
    }
}

TEST_F(LauncherBios, SameChoiceInOtherLetterCaseOrBuiltInAgainDoesNothing) {
    RecompLauncherCConfig config = setup_config();
    RecompLauncherCSettings settings;
    std::memset(&settings, 0, sizeof settings);
    std::strcpy(settings.bios_path, "/BIOS/Scph.bin");
    launcher_model_init(m.get(), &settings, &config, "game.cue");
    fake_host().bios_calls.clear();
    launcher_model_request_bios_path(m.get(), "/bios/SCPH.BIN");
    EXPECT_TRUE(fake_host().bios_calls.empty());
    EXPECT_STREQ(m->settings.bios_path, "/BIOS/Scph.bin");

    launcher_model_set_bios_path(m.get(), "");
    fake_host().bios_calls.clear();
    fake_host().persisted.clear();
    launcher_model_request_bios_path(m.get(), "");
    launcher_model_request_bios_path(m.get(), nullptr);
    EXPECT_TRUE(fake_host().bios_calls.empty());
    EXPECT_TRUE(fake_host().persisted.empty());
    launcher_model_request_bios_path(nullptr, "x"); // a null model is ignored
}

TEST_F(LauncherBios, RetailBiosConfirmationCancelKeepsTheOldBios) {
    RecompLauncherCConfig config = setup_config();
    launcher_model_init(m.get(), nullptr, &config, "game.cue");
    m->setup_wizard_open = 1;
    launcher_model_request_bios_path(m.get(), "retail.bin"); // made absolute
    EXPECT_EQ(m->bios_confirm_open, 1);
    EXPECT_STREQ(m->bios_pending_path, retail.c_str());
    EXPECT_STREQ(m->bios_status_text,
                 "This BIOS image is not compiled into the current build. Generate & rebuild to "
                 "add it (or Use Corvane BIOS).");
    EXPECT_EQ(m->setup_wizard_open, 0);
    EXPECT_EQ(m->bios_wizard_return, 1);
    EXPECT_STREQ(m->settings.bios_path, "");

    launcher_model_bios_confirm_cancel(m.get());
    EXPECT_EQ(m->bios_confirm_open, 0);
    EXPECT_STREQ(m->bios_pending_path, "");
    EXPECT_STREQ(m->settings.bios_path, "");
    EXPECT_EQ(m->setup_wizard_open, 1);
    EXPECT_EQ(m->bios_wizard_return, 0);
}

TEST_F(LauncherBios, AcceptStartsGenerateOrRevertsWhenItCannot) {
    struct Case {
        const char* what;
        const char* medium;
        int toolchain_ready;
        int forced;
        bool job;
        int wizard;
        int step;
    } cases[] = {
        {"generate starts", "game.cue", 1, 0, true, 0, 1},
        {"no medium", nullptr, 1, 0, false, 1, 1},
        {"toolchain missing", "game.cue", 0, 0, false, 0, 1},
        {"toolchain missing, forced", "game.cue", 0, 1, false, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake_host().toolchain_ready = c.toolchain_ready;
        RecompLauncherCConfig config = setup_config();
        config.setup_forced = c.forced;
        launcher_model_init(m.get(), nullptr, &config, c.medium);
        m->setup_wizard_open = 0;
        launcher_model_request_bios_path(m.get(), retail.c_str());
        ASSERT_EQ(m->bios_confirm_open, 1);
        fake_host().persisted.clear();
        launcher_model_bios_confirm_accept(m.get());
        EXPECT_EQ(m->bios_confirm_open, 0);
        EXPECT_EQ(m->job_running, c.job ? 1 : 0);
        EXPECT_EQ(m->setup_wizard_open, c.wizard);
        if (c.wizard) {
            EXPECT_EQ(m->setup_step, c.step);
        }
        if (c.job) {
            // Uncommitted until the job succeeds; the sidecars already name the new BIOS.
            EXPECT_STREQ(m->settings.bios_path, retail.c_str());
            EXPECT_EQ(m->bios_uncommitted, 1);
            EXPECT_STREQ(m->status_text, "Generating BIOS + game sources…");
            ASSERT_FALSE(fake_host().persisted.empty());
            EXPECT_EQ(fake_host().persisted.back().second, retail);
            // A job that fails reverts the switch.
            lm_bios_revert_uncommitted(m.get());
        }
        EXPECT_STREQ(m->settings.bios_path, "");
        EXPECT_EQ(m->bios_uncommitted, 0);
        EXPECT_STREQ(m->bios_previous_path, "");
        EXPECT_STREQ(m->bios_pending_path, "");
    }
}

TEST_F(LauncherBios, ChoicesThatNeedNoConfirmation) {
    RecompLauncherCConfig config = setup_config();
    fake_host().bios["/abs/ok.bin"] = bios_answer(1, 1, 0, "Retail BIOS ready.");
    fake_host().bios["/abs/bad.bin"] = bios_answer(0, 0, 0, "Wrong size.");
    launcher_model_init(m.get(), nullptr, &config, "game.cue");

    launcher_model_request_bios_path(m.get(), "/abs/bad.bin");
    EXPECT_STREQ(m->settings.bios_path, "");
    EXPECT_STREQ(m->bios_status_text, "Wrong size.");
    EXPECT_EQ(m->bios_confirm_open, 0);

    launcher_model_request_bios_path(m.get(), "/abs/ok.bin");
    EXPECT_STREQ(m->settings.bios_path, "/abs/ok.bin");
    EXPECT_EQ(m->bios_ok, 1);
    EXPECT_EQ(m->bios_retail, 1);
    EXPECT_STREQ(m->bios_status_text, "Retail BIOS ready.");

    // A check that fails on a file asks for the rebuild with its failure text.
    launcher_model_request_bios_path(m.get(), "/abs/unknown.bin");
    EXPECT_EQ(m->bios_confirm_open, 1);
    EXPECT_STREQ(m->bios_status_text, "BIOS verification failed.");
    launcher_model_bios_confirm_cancel(m.get());

    // The prompt's "Use Corvane BIOS" goes back to the built-in BIOS.
    launcher_model_bios_play_prompt(m.get());
    EXPECT_EQ(m->bios_play_prompt_open, 1);
    launcher_model_bios_play_use_openbios(m.get());
    EXPECT_EQ(m->bios_play_prompt_open, 0);
    EXPECT_STREQ(m->settings.bios_path, "");
    EXPECT_STREQ(m->bios_status_text, "Using Corvane BIOS.");

    // Without a check the choice is stored at once.
    config.bios_verify = nullptr;
    launcher_model_init(m.get(), nullptr, &config, "game.cue");
    launcher_model_request_bios_path(m.get(), "retail.bin");
    EXPECT_STREQ(m->settings.bios_path, retail.c_str());
    EXPECT_EQ(m->bios_ok, 1);
}

TEST_F(LauncherBios, BiosBlocksPlayOnlyForAChosenFileThatIsNotReady) {
    struct Case {
        const char* what;
        const char* bios;
        int verdict;
        int job;
        bool blocks;
    } cases[] = {
        {"retail not in build", "RETAIL", 1, 0, true}, {"built-in", "", 1, 0, false},
        {"failed disc", "RETAIL", 3, 0, false},        {"job running", "RETAIL", 1, 1, false},
        {"unusable file", "/abs/bad.bin", 1, 0, true},
    };
    fake_host().bios["/abs/bad.bin"] = bios_answer(0, 0, 0, "bad");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake_host().discs["game.cue"] = disc_answer(c.verdict, "SLUS-00001", 1, "fp");
        RecompLauncherCSettings settings;
        std::memset(&settings, 0, sizeof settings);
        std::strcpy(settings.bios_path,
                    std::strcmp(c.bios, "RETAIL") == 0 ? retail.c_str() : c.bios);
        RecompLauncherCConfig config = setup_config();
        launcher_model_init(m.get(), &settings, &config, "game.cue");
        m->job_running = uint8_t(c.job);
        EXPECT_EQ(launcher_model_bios_blocks_play(m.get()) != 0, c.blocks);
    }
    EXPECT_FALSE(launcher_model_bios_blocks_play(nullptr));
}

TEST_F(LauncherBios, GatesOfPlaySetupAndNetplay) {
    struct Case {
        const char* what;
        int verdict;
        int fingerprint_ok;
        const char* fingerprint;
        int bios_ok;
        int forced;
        int setup_done;
        int job;
        bool launch;
        bool finish;
        bool netplay;
    } cases[] = {
        {"verified", 1, 1, "fp", 1, 0, 0, 0, true, true, true},
        {"warnings", 2, 1, "fp", 1, 0, 0, 0, true, true, false},
        {"failed", 3, 1, "fp", 1, 0, 0, 0, false, false, false},
        {"not checked", 0, 1, "fp", 1, 0, 0, 0, false, false, false},
        {"no fingerprint", 1, 0, "", 1, 0, 0, 0, true, true, false},
        {"bios unusable", 1, 1, "fp", 0, 0, 0, 0, false, false, true},
        {"forced, not done", 1, 1, "fp", 1, 1, 0, 0, true, false, true},
        {"forced, done", 1, 1, "fp", 1, 1, 1, 0, true, true, true},
        {"job running", 1, 1, "fp", 1, 0, 0, 1, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake_host().discs["game.cue"] =
            disc_answer(c.verdict, "SLUS-00001", c.fingerprint_ok, c.fingerprint);
        RecompLauncherCConfig config = setup_config();
        config.setup_forced = c.forced;
        launcher_model_init(m.get(), nullptr, &config, "game.cue");
        m->bios_ok = uint8_t(c.bios_ok);
        m->setup_done = uint8_t(c.setup_done);
        m->job_running = uint8_t(c.job);
        EXPECT_EQ(launcher_model_can_launch(m.get()) != 0, c.launch);
        EXPECT_EQ(launcher_model_can_finish_setup(m.get()) != 0, c.finish);
        // Netplay needs the table: without it no disc is admitted.
        EXPECT_FALSE(launcher_model_netplay_disc_ok(m.get()));
        m->netplay_enabled = 1;
        EXPECT_EQ(launcher_model_netplay_disc_ok(m.get()) != 0, c.netplay);
        // With netplay on, finishing setup also needs the fingerprint.
        EXPECT_EQ(launcher_model_can_finish_setup(m.get()) != 0, c.finish && c.fingerprint_ok);
        m->netplay_enabled = 0;
        m->status_text[0] = 'x';
        m->setup_wizard_open = 1;
        launcher_model_finish_setup(m.get());
        EXPECT_EQ(m->setup_wizard_open, c.finish ? 0 : 1);
    }
    RecompLauncherCConfig config = setup_config();
    config.offer_rom_patch = 1;
    launcher_model_init(m.get(), nullptr, &config, "game.cue");
    EXPECT_TRUE(launcher_model_setup_media_confirm_only(m.get()));
    m->settings.rom_patch_enabled = 1; // enabled without a patch file
    EXPECT_FALSE(launcher_model_can_launch(m.get()));
    m->setup_forced = 1;
    EXPECT_FALSE(launcher_model_setup_media_confirm_only(m.get()));
    EXPECT_FALSE(launcher_model_can_launch(nullptr));
    EXPECT_FALSE(launcher_model_can_finish_setup(nullptr));
}

TEST_F(LauncherBios, SidecarsFollowTheChosenMediumAndBios) {
    RecompLauncherCConfig config = setup_config();
    launcher_model_init(m.get(), nullptr, &config, "game.cue");
    fs::create_directory(dir() / "prepared");
    std::strcpy(m->prepared_media_path, (dir() / "prepared" / "game.cue").c_str());
    launcher_model_set_bios_path(m.get(), "/abs/scph.bin");
    for (const fs::path& folder : {dir(), dir() / "prepared"}) {
        EXPECT_EQ(read_file_bytes(folder / "rom.cfg"), "game.cue\n");
        EXPECT_EQ(read_file_bytes(folder / "disc.cfg"), "game.cue\n");
        EXPECT_EQ(read_file_bytes(folder / "bios.cfg"), "/abs/scph.bin\n");
        EXPECT_FALSE(fs::exists(folder / "bios.cfg.tmp"));
    }
    ASSERT_EQ(fake_host().persisted.size(), 1u);
    EXPECT_EQ(fake_host().persisted[0].first, "game.cue");
    EXPECT_EQ(fake_host().persisted[0].second, "/abs/scph.bin");

    // The built-in BIOS and no medium remove the files; the hook gets empty texts.
    launcher_model_set_rom(m.get(), nullptr);
    launcher_model_set_bios_path(m.get(), nullptr);
    for (const char* name : {"rom.cfg", "disc.cfg", "bios.cfg"})
        EXPECT_FALSE(fs::exists(dir() / name)) << name;
    EXPECT_EQ(fake_host().persisted.back().first, "");
    EXPECT_EQ(fake_host().persisted.back().second, "");

    // Without the BIOS choice, bios.cfg is removed on every persist.
    config.offer_bios_choice = 0;
    launcher_model_init(m.get(), nullptr, &config, "game.cue");
    write_file("bios.cfg", "old\n");
    std::strcpy(m->settings.bios_path, "/abs/scph.bin");
    lm_persist_setup_sidecars(m.get());
    EXPECT_FALSE(fs::exists(dir() / "bios.cfg"));
    EXPECT_EQ(m->bios_ok, 1);

    lm_write_sidecar_in_dir("prepared/", "x.cfg", "v");
    EXPECT_EQ(read_file_bytes(dir() / "prepared" / "x.cfg"), "v\n");
    lm_write_sidecar_in_dir(std::string(1100, 'd').c_str(), "x.cfg", "v"); // too long: skipped
    lm_persist_setup_sidecars(nullptr); // a null model removes the files
    EXPECT_FALSE(fs::exists(dir() / "rom.cfg"));
}

TEST_F(LauncherBios, SidecarsRefusePathsWithLineBreaks) {
    // A second line would be lost on reading, or read back as a different path.
    RecompLauncherCConfig config = setup_config();
    launcher_model_init(m.get(), nullptr, &config, "game.cue");
    lm_persist_setup_sidecars(m.get());
    ASSERT_EQ(read_file_bytes(dir() / "rom.cfg"), "game.cue\n");
    for (const char* bad : {"evil\n/etc/passwd", "a\rb.cue", "x.cue\n"}) {
        lm_write_sidecar_in_dir("", "rom.cfg", bad);
        EXPECT_EQ(read_file_bytes(dir() / "rom.cfg"), "game.cue\n") << bad;
    }
}
