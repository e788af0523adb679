// Installing the setup hooks into the launcher's configuration: what is offered follows how
// much of the project was found.
#include "setup_host_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Sets up a project that has everything: sources, a build folder and a toolchain pack. Each test
// then takes something away or overrides a variable and looks at what the applied record still
// offers. The working folder is moved outside the project, so CORVANE_PROJECT_ROOT is what leads
// to it.
class SetupHostApply : public SetupHostTest {
  protected:
    void SetUp() override {
        SetupHostTest::SetUp();
        make_project("p");
        fs::create_directories(at("p/build-release"));
        make_pack("p/toolchain", true);
        set_env("CORVANE_PROJECT_ROOT", at("p"));
        // A short, known PATH, so that an entry added for the pack can be counted exactly.
        set_env("PATH", "/usr/bin:/bin");
        fs::create_directories(at("elsewhere"));
        fs::current_path(at("elsewhere"));
    }
    void TearDown() override {
        // The working folder belongs to the whole process, so it leaves "elsewhere" before the
        // base class tears down.
        fs::current_path(dir());
        SetupHostTest::TearDown();
    }

    RecompLauncherCConfig apply() {
        RecompLauncherCConfig lc;
        // Starting from zero bytes means that a field which the call leaves alone reads as 0 or
        // null, and that the whole record can be compared with memcmp.
        std::memset(&lc, 0, sizeof lc);
        corvane_codegen_host_apply(&lc, &config);
        return lc;
    }

    // A zeroed record with only the flags every applied record carries.
    static RecompLauncherCConfig bare(bool open_setup) {
        RecompLauncherCConfig lc;
        // Cleared as bytes, like the record in apply(), because the two are compared byte for
        // byte.
        std::memset(&lc, 0, sizeof lc);
        lc.setup_hooks_present = 1;
        lc.offer_bios_choice = 1;
        // Both fields take the same flag: the wizard opens at start exactly when it is forced, as
        // 1 or 0.
        lc.open_setup_at_start = open_setup;
        lc.setup_forced = open_setup;
        return lc;
    }
};

// Building a std::string from a null pointer is undefined, so an unset text becomes a visible
// "(null)" that fails the comparison with a readable message.
std::string text(const char* s) {
    return s != nullptr ? s : "(null)";
}

} // namespace

TEST_F(SetupHostApply, FoundProjectGetsEveryHookAndText) {
    // The record is filled by the call, while the resolved paths land in globals; both are
    // checked, since the hooks take no path arguments for the tools or the build folder.
    const RecompLauncherCConfig lc = apply();
    EXPECT_TRUE(g_ready);
    EXPECT_EQ(std::string(g_cli_path), at("p/corvane/corvane_cli.py"));
    EXPECT_EQ(std::string(g_game_toml), at("p/game.toml"));
    EXPECT_EQ(std::string(g_build_dir), at("p/build-release"));
    EXPECT_EQ(std::string(g_exe_path), at("p/build-release/Product"));

    EXPECT_EQ(lc.setup_hooks_present, 1);
    EXPECT_EQ(lc.offer_bios_choice, 1);
    // The hooks are compared by address, so a field wired to the wrong function fails even where
    // the signatures agree.
    EXPECT_EQ(lc.persist_setup, &host_persist_setup);
    EXPECT_EQ(lc.persist_user, nullptr);
    EXPECT_EQ(lc.generate, &host_prepare_generate);
    EXPECT_EQ(lc.offer_prepare_action, 1);
    EXPECT_EQ(lc.rebuild, &host_rebuild_game);
    EXPECT_EQ(lc.rebuild_after_generate, 1);
    EXPECT_EQ(lc.relaunch_after_build, 1);
    EXPECT_EQ(lc.pgo_optimize, &host_pgo_optimize);
    EXPECT_EQ(lc.offer_toolchain_step, 1);
    EXPECT_EQ(lc.toolchain_ready, &host_toolchain_is_ready);
    EXPECT_EQ(lc.toolchain_ensure, &host_ensure_toolchain_with_progress);
    EXPECT_EQ(lc.toolchain_update, &host_toolchain_update_available);
    EXPECT_EQ(lc.toolchain_repair_note, &host_toolchain_repair_note);
    EXPECT_EQ(lc.open_setup_at_start, 0);
    EXPECT_EQ(lc.setup_forced, 0);

    const std::pair<const char*, const char*> texts[] = {
        {lc.generate_label, "Generate BIOS + game C & rebuild"},
        {lc.prepare_start_text, "Generating BIOS + game sources…"},
        {lc.prepare_done_text, "Sources ready — building…"},
        {lc.prepare_label, "Generate & rebuild…"},
        {lc.prepare_help, "Uses your disc with the local corvane SDK to regenerate generated/, "
                          "then quits and rebuilds via a helper so the running .exe is not "
                          "locked."},
        {lc.rebuild_start_text, "Scheduling rebuild…"},
        {lc.rebuild_done_text, "Exiting for Windows rebuild — a console will finish the build…"},
        {lc.pgo_start_text, "Scheduling FMV PGO optimize…"},
        {lc.pgo_done_text, "Exiting for Windows PGO train + rebuild…"},
    };
    for (const auto& [got, want] : texts)
        EXPECT_EQ(text(got), want);

    // The pack went on PATH once, its Python was chosen, and it counts as ready.
    const std::vector<std::string> path = split_list(env_text("PATH"));
    EXPECT_EQ(std::count(path.begin(), path.end(), at("p/toolchain/bin")), 1);
    EXPECT_EQ(std::string(g_python), at("p/toolchain/python/bin/python3"));
    // Called through the record, as the launcher would do it. A null note means that there is no
    // repair to report.
    EXPECT_EQ(lc.toolchain_ready(), 1);
    EXPECT_EQ(lc.toolchain_repair_note(), nullptr);
}

// The wizard opens when CORVANE_FORCE_SETUP is on or the generated sources are missing. Neither
// condition takes away the generate hook.
TEST_F(SetupHostApply, SetupOpensWhenForcedOrSourcesMissing) {
    struct Case {
        const char* what;
        const char* force; // CORVANE_FORCE_SETUP
        bool sources;
        int open;
    };
    // The variable's value counts, not its presence: "0" behaves like an unset variable when the
    // sources exist.
    const Case cases[] = {
        {"sources present", nullptr, true, 0},
        {"force flag of 0", "0", true, 0},
        {"forced", "1", true, 1},
        {"sources missing", nullptr, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Sources from the fixture or an earlier case would otherwise remain and make the "sources
        // missing" case look complete.
        fs::remove_all(at("p/generated"));
        make_project("p", c.sources);
        set_env("CORVANE_FORCE_SETUP",
                c.force ? std::optional<std::string>(c.force) : std::nullopt);
        const RecompLauncherCConfig lc = apply();
        EXPECT_EQ(lc.open_setup_at_start, c.open);
        EXPECT_EQ(lc.setup_forced, c.open);
        EXPECT_NE(lc.generate, nullptr);
    }
}

// Goes through ever smaller changes to the same fixture, from no project, through a missing
// configuration file and an unusable build folder, to a record without a product name. The order
// matters, because config and the environment carry over from one step to the next.
TEST_F(SetupHostApply, LessFoundMeansLessOffered) {
    // No project at all: only the markers, and the wizard only when forced.
    set_env("CORVANE_PROJECT_ROOT", std::nullopt);
    for (bool forced : {false, true}) {
        set_env("CORVANE_FORCE_SETUP", forced ? std::optional<std::string>("1") : std::nullopt);
        const RecompLauncherCConfig lc = apply();
        const RecompLauncherCConfig want = bare(forced);
        // Comparing the whole record shows that no other hook, label or flag was set, including
        // fields that this test does not name.
        EXPECT_EQ(std::memcmp(&lc, &want, sizeof lc), 0) << "forced " << forced;
        EXPECT_FALSE(g_ready);
    }
    set_env("CORVANE_FORCE_SETUP", std::nullopt);

    // A project whose configuration file is elsewhere and missing: nothing but the markers.
    set_env("CORVANE_PROJECT_ROOT", at("p"));
    config.config_rel_path = "config/game.toml";
    RecompLauncherCConfig lc = apply();
    RecompLauncherCConfig want = bare(false);
    EXPECT_EQ(std::memcmp(&lc, &want, sizeof lc), 0);
    EXPECT_FALSE(g_ready);
    // The path that was tried is not kept: an empty string marks that no configuration file was
    // found.
    EXPECT_EQ(g_game_toml[0], '\0');
    config.config_rel_path = nullptr;

    // No build folder can be formed: generation only, with the manual texts.
    set_env("CORVANE_BUILD_DIR", "/" + std::string(1200, 'b'));
    // The folder name of 1,200 characters cannot be used, but the project itself was found. So
    // g_ready stays true and generation is offered, while each hook that needs a build folder
    // stays null.
    lc = apply();
    EXPECT_TRUE(g_ready);
    EXPECT_NE(lc.generate, nullptr);
    EXPECT_EQ(lc.rebuild, nullptr);
    EXPECT_EQ(lc.pgo_optimize, nullptr);
    EXPECT_EQ(lc.toolchain_ready, nullptr);
    EXPECT_EQ(lc.offer_toolchain_step, 0);
    // With no rebuild hook there is nothing to chain after generation, and the texts tell the user
    // to rebuild by hand.
    EXPECT_EQ(lc.rebuild_after_generate, 0);
    EXPECT_EQ(text(lc.prepare_done_text), "Sources generated. Rebuild manually, then relaunch.");
    EXPECT_EQ(text(lc.prepare_label), "Generate sources…");
    EXPECT_EQ(text(lc.prepare_help),
              "Regenerates generated/ with the local corvane SDK. Build dir could not be "
              "resolved — rebuild manually, then relaunch.");
    // A help text given in the configuration takes the place of the built-in manual one. The
    // unusable build folder is still set, so this is the text in use.
    config.help_manual = "Manual help.";
    lc = apply();
    EXPECT_EQ(text(lc.prepare_help), "Manual help.");

    // A record without a product name leaves the launcher's record alone.
    config.exe_basename = nullptr;
    lc = apply();
    // Unlike bare(), not even setup_hooks_present is set here, so the expected record is all zero.
    RecompLauncherCConfig zero;
    std::memset(&zero, 0, sizeof zero);
    EXPECT_EQ(std::memcmp(&lc, &zero, sizeof lc), 0);
}

// Applying again must keep what the user staged and what the last repair reported, but must drop
// the helper path and the toolchain folder left from earlier work. All of these are globals, so
// the returned record is not needed.
TEST_F(SetupHostApply, StagedBiosAndRepairNoteOutliveASession) {
    host_store(g_wizard_bios, "/staged/bios.bin");
    g_wizard_bios_explicit = true;
    host_store(g_tc_repair_note, "repaired");
    host_store(g_helper_path, "/old/helper");
    host_store(g_cli_toolchain_bin, "/old/bin");
    apply();
    EXPECT_EQ(std::string(g_wizard_bios), "/staged/bios.bin");
    EXPECT_TRUE(g_wizard_bios_explicit);
    EXPECT_EQ(std::string(host_toolchain_repair_note()), "repaired");
    EXPECT_EQ(g_helper_path[0], '\0');
    EXPECT_EQ(g_cli_toolchain_bin[0], '\0');
}

// Goes through the game's own entry point, which uses kCodegenConfig instead of the fixture's
// config. Its return value is the opposite of open_setup_at_start in both states seen here: 0 with
// setup open, then 1 with setup closed.
TEST_F(SetupHostApply, TheGamesOwnRecord) {
    // This game names its own variables and sentinel.
    set_env("CORVANE_PROJECT_ROOT", std::nullopt);
    set_env("TESSIKRECOMP_PROJECT_ROOT", at("p"));
    fs::create_directories(at("p/build-release"));
    RecompLauncherCConfig lc;
    std::memset(&lc, 0, sizeof lc);
    EXPECT_EQ(psx_game_codegen_setup_apply(&lc), 0);
    EXPECT_EQ(lc.open_setup_at_start, 1);
    // The product name comes from the game's record, hence "corvane" and not the "Product" of the
    // fixture's config.
    EXPECT_EQ(std::string(g_exe_path), at("p/build-release/corvane"));
    EXPECT_EQ(std::string(g_display), "Corvane");
    EXPECT_EQ(text(lc.prepare_help), kCodegenConfig.help_deferred);

    // The SDK's generator answers its command line: it is the script when the project's SDK
    // holds it (the generic script otherwise, as above).
    EXPECT_EQ(std::string(g_cli_path), at("p/corvane/corvane_cli.py"));
    // An empty file is enough, because the script is chosen by its presence and is not run here.
    write_file("p/corvane/tools/gen_game_unit.py", "");
    std::memset(&lc, 0, sizeof lc);
    psx_game_codegen_setup_apply(&lc);
    EXPECT_EQ(std::string(g_cli_path), at("p/corvane/tools/gen_game_unit.py"));

    // The generated game unit the project's out_stem names.
    write_file("p/generated/guest_game_unit.cpp", "");
    // Cleared again so that the flag from the earlier call cannot be mistaken for a new result.
    std::memset(&lc, 0, sizeof lc);
    EXPECT_EQ(psx_game_codegen_setup_apply(&lc), 1);
    EXPECT_EQ(lc.open_setup_at_start, 0);
}
