// The built-in plugins, activated through a committed plan: each reads the options of its own
// package (whichever package switched it on) and hands the values to the frontend or the GPU.
#include "frontend/builtin_plugins.h"
#include "frontend/frontend_state.h"
#include "frontend/mod_setters.h"
#include "gpu/gpu_captures.h"
#include "core/cpu/gte/gte_side_controls.h"
#include "gpu/pgxp.h"
#include "mods/mod_plugin_interface.h"
#include "mods/mod_runtime_session.h"
#include "mods/mod_runtime_state.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

using namespace CorvaneV4;

namespace {

// Builds one [[option]] table of a manifest as text. The first value doubles as the default, so
// the list must not be empty and its order matters: {"4", "0", "16"} starts at "4" until set()
// picks another. Values go in unescaped, so a quote or backslash in one would break the TOML.
std::string choice_option(const std::string& feature, const std::string& id,
                          const std::vector<std::string>& values) {
    std::string text = "[[option]]\nfeature = \"" + feature + "\"\nid = \"" + id +
                       "\"\nlabel = \"" + id + "\"\ntype = \"choice\"\ndefault = \"" + values[0] +
                       "\"\nchoice = [";
    // The separator goes before each entry but the first, so {"false", "true"} gives two inline
    // tables with one comma between them.
    for (size_t i = 0; i < values.size(); ++i)
        text += std::string(i ? ", " : "") + "{ value = \"" + values[i] + "\", label = \"" +
                values[i] + "\" }";
    return text + "]\n";
}

// Fixture that writes four packages to a temporary mods folder. Tests may add more with package(),
// then call start() once, and after that repeat set() and commit_and_activate() as often as they
// like.
class BuiltinPlugins : public TempDirTest {
  protected:
    // The base class runs first because package() builds its paths on dir().
    void SetUp() override {
        TempDirTest::SetUp();
        // The runtime state is process-wide, so packages and choices left by an earlier test have
        // to be dropped before this one starts.
        runtime_mods() = RuntimeMods();
        // Another test program's fixture may have emptied the registry.
        psx_register_builtin_speed_plugins();
        psx_register_builtin_pgxp_plugin();
        psx_register_builtin_bezel_plugin();
        psx_register_builtin_widescreen_plugin();
        psx_register_builtin_presentation_plugins();
        // -1 stands for "no plugin has set this". A refused or missing setter call is recognised
        // by the value still being there.
        g_mod_load_wall_multiplier = g_mod_load_release_frames = -1;
        g_mod_disc_speed_divisor = g_mod_disc_instant_rate = -1;
        psx_mod_clear_bezel_artwork();
        // Option texts a number parser must cope with, offered as choices.
        package("psx.enhancement.fast-loading", "fast-loading", "psx.fast-loading",
                choice_option("fast-loading", "uncapped", {"false", "true", "TRUE"}) +
                    choice_option("fast-loading", "multiplier", {"4", "8", "0", "7x", "2000"}));
        package("psx.enhancement.cd-speed", "cd-speed", "psx.cd-speed",
                choice_option("cd-speed", "instant", {"false", "true"}) +
                    choice_option("cd-speed", "instant_budget", {"32", "12a", "12", "-3"}) +
                    choice_option("cd-speed", "multiplier", {"4", "0", "16"}));
        package("psx.enhancement.pgxp", "pgxp", "psx.pgxp",
                choice_option("pgxp", "cpu_mode", {"false", "true"}));
        package("psx.bezel.frames", "frame", "psx.bezel",
                "[[resource]]\nfeature = \"frame\"\nid = \"artwork\"\nlabel = \"Art\"\n");
    }
    // Undoes what SetUp() and the plugins left in globals that outlive the fixture. Globals that
    // only single tests touch are restored at the end of those tests.
    void TearDown() override {
        runtime_mods() = RuntimeMods();
        g_mod_load_wall_multiplier = g_mod_load_release_frames = -1;
        g_mod_disc_speed_divisor = g_mod_disc_instant_rate = -1;
        psx_mod_clear_bezel_artwork();
        TempDirTest::TearDown();
    }

    // Writes the manifest of one package with a single feature, on by default, and a single plugin
    // tied to it. The body lands between the two tables, so it must be empty or consist of whole
    // tables of its own; a bare key there would become part of [[feature]].
    void package(const std::string& id, const std::string& feature, const std::string& plugin,
                 const std::string& body) {
        const auto folder = dir() / "mods" / "packages" / id / "1.0.0";
        std::filesystem::create_directories(folder);
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // manifest is complete on disk before start() reads the folder.
        std::ofstream(folder / "manifest.toml")
            << "format_version = 5\nid = \"" << id << "\"\nversion = \"1.0.0\"\nname = \"" << id
            << "\"\n\n[[target]]\ngame_id = \"G\"\n\n[[feature]]\nid = \"" << feature
            << "\"\nname = \"F\"\ndefault_enabled = true\n\n"
            << body << "\n[[plugin]]\nfeature = \"" << feature << "\"\nid = \"" << plugin << "\"\n";
    }

    // The game id "G" has to match the [[target]] that package() writes. A failing ASSERT in this
    // and the other helpers leaves only the helper; the test itself runs on.
    void start() {
        std::string error;
        ASSERT_TRUE(mod_runtime_initialize(dir() / "mods", "G", 0x80010000u, "", error)) << error;
    }
    // Changes the selection only. Plugins see the new value after the next commit_and_activate(),
    // and it stays chosen across later commits until set again.
    void set(const std::string& package, const std::string& feature, const std::string& option,
             const std::string& value) {
        std::string error;
        ASSERT_TRUE(
            runtime_mods().manager.set_feature_option(package, feature, option, value, &error))
            << error;
    }
    // Commits the current selection, then runs the plugins of the resulting plan. The load and
    // disc globals are cleared in between, so whatever a test finds in them afterwards was written
    // by this activation and not by the previous one.
    void commit_and_activate() {
        std::string error;
        ASSERT_TRUE(mod_runtime_commit("", error)) << error;
        g_mod_load_wall_multiplier = g_mod_load_release_frames = -1;
        g_mod_disc_speed_divisor = g_mod_disc_instant_rate = -1;
        // Capturing begins after the commit, so out_ and err_ hold only what activation prints;
        // the exact size check on err_ further down relies on that. GoogleTest allows one capture
        // per stream at a time, so each start needs its matching Get call.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        mod_runtime_activate_plugins();
        out_ = testing::internal::GetCapturedStdout();
        err_ = testing::internal::GetCapturedStderr();
    }
    std::string out_, err_;
};

TEST_F(BuiltinPlugins, SpeedPluginsReadTheirOptionsAndFallBackToDefaults) {
    // "uncapped" wins over the load multiplier: "true" with "8" expects 0. "instant" picks which
    // disc value counts: on, the divisor is 0 and the rate is the budget (0 and 32); off, the
    // divisor is the multiplier and the rate is 0 (4 and 0).
    struct Case {
        const char* uncapped;
        const char* load_multiplier;
        const char* instant;
        const char* budget;
        const char* disc_multiplier;
        int want_load, want_divisor, want_budget;
    };
    const Case cases[] = {
        {"false", "4", "false", "32", "4", 4, 4, 0},
        {"true", "8", "true", "32", "4", 0, 0, 32},
        // Exactly "true" switches; an upper-case TRUE does not.
        {"TRUE", "8", "true", "12", "4", 8, 0, 12},
        // A letter after the number, zero and negatives give the defaults.
        {"false", "7x", "true", "12a", "0", 4, 0, 32},
        {"false", "0", "false", "-3", "0", 4, 4, 0},
        {"false", "4", "false", "32", "16", 4, 16, 0},
    };
    // One start serves all rows. Each row sets all five options, because the choices of the row
    // before are still in force.
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.uncapped) + " " + c.load_multiplier + " " + c.instant + " " +
                     c.budget + " " + c.disc_multiplier);
        set("psx.enhancement.fast-loading", "fast-loading", "uncapped", c.uncapped);
        set("psx.enhancement.fast-loading", "fast-loading", "multiplier", c.load_multiplier);
        set("psx.enhancement.cd-speed", "cd-speed", "instant", c.instant);
        set("psx.enhancement.cd-speed", "cd-speed", "instant_budget", c.budget);
        set("psx.enhancement.cd-speed", "cd-speed", "multiplier", c.disc_multiplier);
        commit_and_activate();
        EXPECT_EQ(g_mod_load_wall_multiplier, c.want_load);
        // No option feeds this value. Going from -1 to 0 shows that the load setter was reached
        // and accepted the call.
        EXPECT_EQ(g_mod_load_release_frames, 0);
        EXPECT_EQ(g_mod_disc_speed_divisor, c.want_divisor);
        EXPECT_EQ(g_mod_disc_instant_rate, c.want_budget);
    }
    // A multiplier past the frontend's limit is passed on and refused there.
    set("psx.enhancement.fast-loading", "fast-loading", "multiplier", "2000");
    // This works because the last row left "uncapped" at "false"; with "true" the multiplier would
    // not count. The -1 expected next is the one commit_and_activate() put there, untouched by the
    // refused call.
    commit_and_activate();
    EXPECT_EQ(g_mod_load_wall_multiplier, -1);
    EXPECT_NE(err_.find("mod rejected load acceleration (multiplier 2000, release frames 0)"),
              std::string::npos)
        << err_;
}

TEST_F(BuiltinPlugins, PrecisionPluginTurnsCorrectionsOnAndSetsTheCpuMode) {
    start();
    // "true" comes first so that the second round has a 1 to bring back to 0. In the other order,
    // a plugin that never wrote the "false" case could go unnoticed.
    for (const char* mode : {"true", "false"}) {
        // Both switches are cleared each round, so the 1s below come from this activation.
        gte_geometry_correction_set(0);
        gpu_texture_correction_set(0);
        set("psx.enhancement.pgxp", "pgxp", "cpu_mode", mode);
        commit_and_activate();
        EXPECT_EQ(gte_geometry_correction_enabled(), 1);
        EXPECT_EQ(gpu_texture_correction_enabled(), 1);
        EXPECT_EQ(pgxp_cpu_mode(), std::string(mode) == "true" ? 1u : 0u);
    }
    // TearDown() does not touch these switches, so they are put back here for the tests that
    // follow.
    gte_geometry_correction_set(0);
    gpu_texture_correction_set(0);
    pgxp_set_cpu_mode(0);
    pgxp_set_enabled(0);
}

TEST_F(BuiltinPlugins, BezelReadsTheResourceOfTheFeatureThatSwitchedItOn) {
    start();
    // The feature is on by default but has no path chosen yet: the plugin still runs, reports that
    // on stdout, and the artwork reads as an empty string rather than null.
    commit_and_activate();
    EXPECT_NE(out_.find("corvane: bezel artwork enabled with no image selected\n"),
              std::string::npos);
    EXPECT_STREQ(psx_mod_bezel_artwork(), "");

    // Three bytes of text are enough, since only the path is compared, not any image data.
    write_file("frame.png", "png");
    const std::string art = (dir() / "frame.png").string();
    std::string error;
    ASSERT_TRUE(runtime_mods().manager.set_feature_resource_path("psx.bezel.frames", "frame",
                                                                 "artwork", art, &error))
        << error;
    commit_and_activate();
    EXPECT_STREQ(psx_mod_bezel_artwork(), art.c_str());
    // Outside a plugin callback there is no current feature, so no resource.
    char path[64] = "x";
    // The buffer starts as "x", so the empty string checked next proves that a failed lookup
    // clears it instead of leaving it alone.
    EXPECT_EQ(psx_mod_current_resource_path("artwork", path, sizeof path), 0);
    EXPECT_STREQ(path, "");
}

TEST_F(BuiltinPlugins, AnotherPackageSwitchingAPluginOnStillFeedsItTheOwnPackagesOptions) {
    package("zz.other", "speedy", "psx.fast-loading",
            choice_option("speedy", "multiplier", {"9", "3"}));
    start();
    // One feature per plugin: the plugin's own package is switched off, its choice stays.
    set("psx.enhancement.fast-loading", "fast-loading", "multiplier", "8");
    std::string error;
    // From here psx.fast-loading is on only through zz.other, whose own "multiplier" defaults to
    // "9".
    ASSERT_TRUE(runtime_mods().manager.set_feature_enabled("psx.enhancement.fast-loading",
                                                           "fast-loading", false, &error))
        << error;
    commit_and_activate();
    // The four are fast loading (through zz.other), disc speed, precision and bezel. The load
    // value must then be 8, the choice kept in the disabled package, and not the 9 of the package
    // that switched the plugin on.
    ASSERT_EQ(runtime_mods().active.plugins.size(), 4u);
    EXPECT_EQ(g_mod_load_wall_multiplier, 8);
}

// The features the frontend leaves to mods reach its setters through their plugins; values the
// setters refuse are refused there, with the setter's message.
TEST_F(BuiltinPlugins, FrontendFeaturePluginsHandTheirOptionsToTheSetters) {
    // Derives package and plugin ids from the feature name. The same name must be given to
    // choice_option(), which ties each option to its feature. Must be called before start().
    const auto feature = [&](const std::string& name, const std::string& options) {
        package("psx.enhancement." + name, name, "psx." + name, options);
    };
    feature("widescreen", choice_option("widescreen", "aspect", {"16:9", "21:9", "5:4", "wide"}) +
                              choice_option("widescreen", "adaptive", {"false", "true"}));
    feature("frame-rate", choice_option("frame-rate", "fps", {"60", "120", "30"}) +
                              choice_option("frame-rate", "uncapped", {"false", "true"}) +
                              choice_option("frame-rate", "smooth_60fps", {"false", "true"}));
    feature("frame-interpolation",
            choice_option("frame-interpolation", "fps", {"0", "144"}) +
                choice_option("frame-interpolation", "blend", {"0", "1", "2"}));
    // No options at all: being enabled is enough for the plugin to turn skipping on.
    feature("fmv-skip", "");
    // "player2" is never set below, so its default "digital" applies in every row, which is why
    // pad1 is always 2.
    feature("controller-mode",
            choice_option("controller-mode", "player1", {"analog", "hybrid", "digital", "turbo"}) +
                choice_option("controller-mode", "player2", {"digital", "hybrid"}));
    start();
    // Adaptive "21:9" keeps a 4:3 base and puts 21 into the maximum, while fixed "16:9" is stored
    // as it is. An unreadable "wide" falls back to 16:9. "uncapped" beats the rate: "30" gives a
    // period of 0.0 without complaint in the third row, but is refused in the fourth, leaving 1000
    // / 59.94.
    const struct {
        const char* aspect;
        const char* adaptive;
        const char* fps;
        const char* uncapped;
        const char* interpolation;
        const char* blend;
        const char* player1;
        int num, den, adaptive_view, max_num; // the view
        double period_ms;
        int interp_fps, blend_mode, pad0, pad1;
        const char* refusal;
    } cases[] = {
        {"16:9", "false", "60", "false", "0", "0", "analog", 16, 9, 0, 16, 1000.0 / 60, 0, 0, 1, 2,
         ""},
        {"21:9", "true", "120", "false", "144", "1", "hybrid", 4, 3, 1, 21, 1000.0 / 120, 144, 1, 0,
         2, ""},
        // Refused values leave what was there (the blend chosen before).
        {"5:4", "false", "30", "true", "0", "2", "turbo", 4, 3, 0, 16, 0.0, 0, 1, -1, 2,
         "corvane: mod rejected invalid display aspect 5:4\n"
         "corvane: mod rejected invalid frame-interpolation blend 2\n"
         "corvane: mod rejected controller-mode override (player 0, mode 3)\n"},
        {"wide", "false", "30", "false", "0", "0", "digital", 16, 9, 0, 16, 1000.0 / 59.94, 0, 0, 2,
         2, "corvane: mod rejected invalid native VBlank rate 30 FPS\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.aspect);
        // Gives refused values a known base, such as 4:3 for "5:4". The blend mode is not part of
        // this reset: the third row expects the 1 set by the second, so the order of the rows
        // matters.
        frontend_state_reset();
        set("psx.enhancement.widescreen", "widescreen", "aspect", c.aspect);
        set("psx.enhancement.widescreen", "widescreen", "adaptive", c.adaptive);
        set("psx.enhancement.frame-rate", "frame-rate", "fps", c.fps);
        set("psx.enhancement.frame-rate", "frame-rate", "uncapped", c.uncapped);
        set("psx.enhancement.frame-rate", "frame-rate", "smooth_60fps", "true");
        set("psx.enhancement.frame-interpolation", "frame-interpolation", "fps", c.interpolation);
        set("psx.enhancement.frame-interpolation", "frame-interpolation", "blend", c.blend);
        set("psx.enhancement.controller-mode", "controller-mode", "player1", c.player1);
        // commit_and_activate() does not clear these, so it is done here; otherwise the refused
        // "turbo" would show the 0 of the previous row instead of -1.
        g_mod_controller_mode_override[0] = g_mod_controller_mode_override[1] = -1;
        commit_and_activate();
        EXPECT_EQ(g_video_aspect_num, c.num);
        EXPECT_EQ(g_video_aspect_den, c.den);
        EXPECT_EQ(int(g_ws_adaptive_view), c.adaptive_view);
        EXPECT_EQ(g_ws_adaptive_max_num, c.max_num);
        EXPECT_NEAR(g_frame_period_ms, c.period_ms, 1e-9);
        EXPECT_EQ(g_smooth_60fps, 1);
        EXPECT_EQ(g_frame_interpolation, 1);
        EXPECT_EQ(g_frame_interpolation_fps, c.interp_fps);
        EXPECT_EQ(psx_mod_frame_interpolation_blend(), c.blend_mode);
        EXPECT_EQ(g_auto_skip_fmv, 1);
        EXPECT_EQ(g_mod_controller_mode_override[0], c.pad0);
        EXPECT_EQ(g_mod_controller_mode_override[1], c.pad1);
        // One refusal per line, in the plan's order of plugins.
        std::string refusals = c.refusal;
        // Steps from one line start to the next: for "a\nb\n" it visits 0 and 2 and stops at 4,
        // the size. Every refusal text must end in a newline, or find() returns npos, the + 1
        // wraps to 0 and the loop starts over. An empty text skips the loop.
        for (size_t at = 0; at < refusals.size(); at = refusals.find('\n', at) + 1) {
            const std::string line = refusals.substr(at, refusals.find('\n', at) + 1 - at);
            EXPECT_NE(err_.find(line), std::string::npos) << line << err_;
        }
        // With each expected line found, equal sizes mean nothing else was printed; a row with no
        // refusal demands a silent stderr.
        EXPECT_EQ(err_.size(), refusals.size()) << err_;
    }
    frontend_state_reset();
    // Set back separately, because the state reset leaves the blend mode as it was.
    psx_mod_set_frame_interpolation_blend(0);
}

TEST_F(BuiltinPlugins, OptionValuesMustFitWithTheirTerminator) {
    start();
    set("psx.enhancement.fast-loading", "fast-loading", "multiplier", "2000");
    // Filled with text so that an untouched buffer can be told from a cleared one.
    char buffer[8] = "junk";
    // Before a commit no plan is active.
    EXPECT_EQ(psx_mod_option_value("psx.enhancement.fast-loading", "fast-loading", "multiplier",
                                   buffer, sizeof buffer),
              0);
    EXPECT_STREQ(buffer, "");
    commit_and_activate();
    struct Case {
        uint32_t size;
        int result;
        const char* text;
    };
    // "2000" takes five bytes with its terminator. Size 5 just fits; size 4 fails and gives an
    // empty string, not a shortened "200".
    for (const Case& c : {Case{5, 1, "2000"}, Case{4, 0, ""}, Case{8, 1, "2000"}}) {
        // Refilled each round, or the "2000" of an earlier call could pass for the result of this
        // one.
        std::snprintf(buffer, sizeof buffer, "junk");
        EXPECT_EQ(psx_mod_option_value("psx.enhancement.fast-loading", "fast-loading", "multiplier",
                                       buffer, c.size),
                  c.result)
            << c.size;
        EXPECT_STREQ(buffer, c.text);
    }
    // An option the package does not have and a null package id both return 0, the same answer as
    // for a value that does not fit.
    EXPECT_EQ(psx_mod_option_value("psx.enhancement.fast-loading", "fast-loading", "nope", buffer,
                                   sizeof buffer),
              0);
    EXPECT_EQ(psx_mod_option_value(nullptr, "fast-loading", "multiplier", buffer, sizeof buffer),
              0);
}

} // namespace
