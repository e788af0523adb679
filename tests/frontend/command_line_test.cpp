#include "frontend/command_line.h"
#include "frontend/launcher_flow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Parsed {
    CommandLineResult result;
    StartupOptions options;
    PsxNetplayConfig netplay{};
    std::string err;
};

Parsed parse(std::vector<const char*> args) {
    args.insert(args.begin(), "corvane");
    Parsed p;
    psx_netplay_config_defaults(&p.netplay);
    testing::internal::CaptureStderr();
    p.result = parse_command_line(static_cast<int>(args.size()), args.data(), p.options, p.netplay);
    p.err = testing::internal::GetCapturedStderr();
    return p;
}

struct OptionCase {
    std::vector<const char*> args;
    std::string bios;
    bool bios_selected;
    std::string game, disc, memcard, title; // empty: not given
    int renderer;
    bool force, no_launcher, headless;
    bool warns; // the "ignoring unexpected positional argument" line
};

std::string value(const std::optional<std::string>& v) {
    return v ? *v : "";
}

// Every option, alone and in the combinations whose order matters.
TEST(CommandLine, OptionsFillTheStartupRecord) {
    const std::string def = "bios/SCPH1001.BIN";
    const OptionCase cases[] = {
        {{}, def, false, "", "", "", "", -1, false, false, false, false},
        {{"a.bin"}, "a.bin", true, "", "", "", "", -1, false, false, false, false},
        {{"a.bin", "b.bin"}, "a.bin", true, "", "", "", "", -1, false, false, false, true},
        {{"--bios", "a.bin", "b.bin"},
         "a.bin",
         true,
         "",
         "",
         "",
         "",
         -1,
         false,
         false,
         false,
         true},
        {{"a.bin", "--bios", "b.bin"},
         "b.bin",
         true,
         "",
         "",
         "",
         "",
         -1,
         false,
         false,
         false,
         false},
        {{"--bios", "a.bin", "--bios", "c.bin"},
         "c.bin",
         true,
         "",
         "",
         "",
         "",
         -1,
         false,
         false,
         false,
         false},
        {{"--game", "g.toml", "--disc", "d.cue"},
         def,
         false,
         "g.toml",
         "d.cue",
         "",
         "",
         -1,
         false,
         false,
         false,
         false},
        {{"--game", "one.toml", "--game", "two.toml"},
         def,
         false,
         "two.toml",
         "",
         "",
         "",
         -1,
         false,
         false,
         false,
         false},
        {{"--memcard-dir", "cards", "--window-title", "T"},
         def,
         false,
         "",
         "",
         "cards",
         "T",
         -1,
         false,
         false,
         false,
         false},
        {{"--renderer", "software"}, def, false, "", "", "", "", 0, false, false, false, false},
        {{"--renderer", "opengl"}, def, false, "", "", "", "", 1, false, false, false, false},
        {{"--renderer", "vulkan"}, def, false, "", "", "", "", 2, false, false, false, false},
        {{"--renderer", "metal"}, def, false, "", "", "", "", -1, false, false, false, false},
        {{"--renderer", "vulkan", "--renderer", "metal"},
         def,
         false,
         "",
         "",
         "",
         "",
         2,
         false,
         false,
         false,
         false},
        {{"--launcher"}, def, false, "", "", "", "", -1, true, false, false, false},
        {{"--no-launcher"}, def, false, "", "", "", "", -1, false, true, false, false},
        {{"--headless", "--launcher"}, def, false, "", "", "", "", -1, true, true, true, false},
        // A value is taken as it stands, even one that looks like an option.
        {{"--disc", "--headless"},
         def,
         false,
         "",
         "--headless",
         "",
         "",
         -1,
         false,
         false,
         false,
         false},
        // The port is accepted and the argument after it parsed normally.
        {{"--debug-port", "5000", "x.bin"},
         "x.bin",
         true,
         "",
         "",
         "",
         "",
         -1,
         false,
         false,
         false,
         false},
    };
    for (const OptionCase& c : cases) {
        const Parsed p = parse(c.args);
        std::string label;
        for (const char* a : c.args)
            label += std::string(a) + " ";
        SCOPED_TRACE(label);
        EXPECT_EQ(p.result.status, CommandLineStatus::run);
        EXPECT_EQ(p.options.bios_path, c.bios);
        EXPECT_EQ(p.options.bios_selected, c.bios_selected);
        EXPECT_EQ(value(p.options.game_path), c.game);
        EXPECT_EQ(value(p.options.disc_path), c.disc);
        EXPECT_EQ(value(p.options.memcard_dir), c.memcard);
        EXPECT_EQ(value(p.options.window_title), c.title);
        EXPECT_EQ(p.options.renderer, c.renderer);
        EXPECT_EQ(p.options.force_launcher, c.force);
        EXPECT_EQ(p.options.no_launcher, c.no_launcher);
        EXPECT_EQ(p.options.headless, c.headless);
        EXPECT_EQ(p.err.find("corvane: ignoring unexpected positional argument after BIOS "
                             "selection: b.bin") != std::string::npos,
                  c.warns);
        EXPECT_FALSE(p.netplay.enabled);
    }
}

TEST(CommandLine, DebugPortIsKeptForTheDebugServer) {
    EXPECT_EQ(parse({}).options.debug_port, 0);
    EXPECT_EQ(parse({"--debug-port", "5000"}).options.debug_port, 5000);
    EXPECT_EQ(parse({"--debug-port", "1"}).options.debug_port, 1);
    EXPECT_EQ(parse({"--debug-port", "65535"}).options.debug_port, 65535);
    // A port the server could not listen on is refused, never dropped or wrapped.
    for (const char* bad : {"0", "65536", "-1", "4294972296", "80x", "", " 80", "+80", "port"}) {
        const Parsed p = parse({"--debug-port", bad});
        EXPECT_EQ(p.result.status, CommandLineStatus::error) << bad;
        EXPECT_EQ(p.result.error,
                  std::string("option --debug-port needs a port from 1 to 65535, not '") + bad +
                      "'");
        EXPECT_EQ(p.options.debug_port, 0) << bad;
    }
}

TEST(CommandLine, UnknownOptionsAndMissingValuesAreErrors) {
    const struct {
        std::vector<const char*> args;
        std::string error;
    } cases[] = {
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{"-x", "a.bin"}, "unknown option -x"},
        {{"--bios=a.bin"}, "unknown option --bios=a.bin"},
        {{"--BIOS", "a.bin"}, "unknown option --BIOS"},
        {{"--renderer"}, "option --renderer needs a value"},
        {{"a.bin", "--net-slot"}, "option --net-slot needs a value"},
        {{"--game"}, "option --game needs a value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const Parsed p = parse(c.args);
        EXPECT_EQ(p.result.status, CommandLineStatus::error);
        EXPECT_EQ(p.result.error, c.error);
        // A trailing option without its value changes nothing.
        EXPECT_FALSE(p.netplay.enabled);
    }
    for (const char* help : {"--help", "-h"}) {
        const Parsed p = parse({"a.bin", help, "--unknown"});
        EXPECT_EQ(p.result.status, CommandLineStatus::help) << help;
    }
}

TEST(CommandLine, NetplayOptionsEnableNetplayAndConvertLikeTheCLibrary) {
    const std::string long_bind(100, 'b');
    const Parsed p = parse({"--net-slot", "1", "--net-input-player", "2x", "--net-bind",
                            long_bind.c_str(), "--net-peer", "10.0.0.2:7000", "--net-delay", "junk",
                            "--net-session-id", "4294967295"});
    ASSERT_EQ(p.result.status, CommandLineStatus::run);
    EXPECT_EQ(p.netplay.enabled, 1);
    EXPECT_EQ(p.netplay.local_slot, 1);
    EXPECT_EQ(p.netplay.input_player, 2); // atoi stops at the first non-digit
    EXPECT_EQ(std::string(p.netplay.bind), long_bind.substr(0, 63));
    EXPECT_EQ(std::string(p.netplay.peer), "10.0.0.2:7000");
    EXPECT_EQ(p.netplay.input_delay, 0);
    EXPECT_EQ(p.netplay.session_id, 4294967295u);
    EXPECT_EQ(p.netplay.slot_count, 2); // defaults the command line does not touch stay

    for (const char* opt : {"--netplay"}) {
        const Parsed q = parse({opt});
        EXPECT_EQ(q.netplay.enabled, 1);
        EXPECT_STREQ(q.netplay.bind, "0.0.0.0:7777");
    }
}

class LauncherDecision : public ::testing::Test {
  protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear() {
        unsetenv("PSX_HEADLESS");
        unsetenv("PSX_NO_LAUNCHER");
    }
};

// The launcher's decision from the command line and the environment as main sees them.
TEST_F(LauncherDecision, MatrixOfSwitches) {
    const struct {
        std::vector<const char*> args;
        const char* headless_env;    // null: unset
        const char* no_launcher_env; // null: unset
        bool settings_skip;
        bool runs;
        bool headless;
    } cases[] = {
        {{}, nullptr, nullptr, false, true, false},
        {{"a.bin"}, nullptr, nullptr, false, true, false},
        {{"--bios", "a.bin"}, nullptr, nullptr, false, true, false},
        {{"--no-launcher"}, nullptr, nullptr, false, false, false},
        {{"--headless"}, nullptr, nullptr, false, false, true},
        {{"--headless", "--launcher"}, nullptr, nullptr, false, true, true},
        {{}, "1", nullptr, false, false, true},
        {{}, "yes", nullptr, false, false, true},
        {{}, "0", nullptr, false, true, false},
        {{}, "", nullptr, false, true, false},
        {{}, nullptr, "1", false, false, false},
        {{}, nullptr, "0", false, false, false},
        {{}, nullptr, "", false, false, false},
        {{"--launcher"}, nullptr, "1", false, true, false},
        {{"--launcher"}, "1", "1", true, true, true},
        {{}, nullptr, nullptr, true, false, false},
        {{"--launcher"}, nullptr, nullptr, true, true, false},
        {{"--no-launcher", "--launcher"}, nullptr, nullptr, false, true, false},
    };
    for (const auto& c : cases) {
        clear();
        if (c.headless_env) setenv("PSX_HEADLESS", c.headless_env, 1);
        if (c.no_launcher_env) setenv("PSX_NO_LAUNCHER", c.no_launcher_env, 1);
        Parsed p = parse(c.args);
        apply_headless_env(p.options);
        SessionValues session;
        session.skip_launcher = c.settings_skip;
        std::string label = std::string("headless=") + (c.headless_env ? c.headless_env : "-") +
                            " no_launcher=" + (c.no_launcher_env ? c.no_launcher_env : "-") +
                            " skip=" + std::to_string(c.settings_skip);
        for (const char* a : c.args)
            label += std::string(" ") + a;
        SCOPED_TRACE(label);
        EXPECT_EQ(launcher_should_run(p.options, session), c.runs);
        EXPECT_EQ(p.options.headless, c.headless);
    }
}

} // namespace

// The early look for the project file finds the --game the full parse takes, and only it.
TEST(CommandLine, TheGamePathIsFoundAsTheParseTakesIt) {
    const std::vector<std::vector<const char*>> cases = {
        {},
        {"--game", "a.toml"},
        {"bios.bin", "--game", "a.toml", "--headless"},
        {"--game", "a.toml", "--game", "b.toml"},
        {"--bios", "--game", "x.bin"},
        {"--window-title", "--game"},
        {"--game"},
        {"--disc", "d.cue", "--game", "g.toml", "extra", "more"},
    };
    for (const auto& args : cases) {
        const Parsed p = parse(args);
        std::vector<const char*> argv = args;
        argv.insert(argv.begin(), "corvane");
        EXPECT_EQ(command_line_game_path(static_cast<int>(argv.size()), argv.data()),
                  p.options.game_path)
            << (args.empty() ? "" : args.back());
    }
}
