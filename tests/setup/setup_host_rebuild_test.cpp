// The deferred rebuild script: checked by sh itself (syntax, quoting), then run for real with
// a stand-in SDK tool and a fake product: it waits for its parent to end, runs the tool and
// starts the product with "--launcher", every value arriving exactly as written.
#include "setup_host_test_support.h"

#include "platform/spawn.h"
#include "tests/support/child_redirect.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <set>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

const std::string kCache = "home/.local/share/mirdane/toolchains/cmake-clang-v1";
const std::string kHostile = "it's $(touch pwned) `touch pwned2` \"q\" $HOME\\n;|&*";

bool wait_for(const std::string& path, int ms) {
    for (int i = 0; i < ms / 20 && !fs::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return fs::exists(path);
}

// The children of `pid` that are running sleep, from the kernel's list of its children.
std::vector<long> sleeping_children(long pid) {
    std::vector<long> found;
    const std::string list = read_file_bytes("/proc/" + std::to_string(pid) + "/task/" +
                                             std::to_string(pid) + "/children");
    std::istringstream in(list);
    for (long child = 0; in >> child;)
        if (read_file_bytes("/proc/" + std::to_string(child) + "/comm") == "sleep\n")
            found.push_back(child);
    return found;
}

class SetupHostRebuild : public SetupHostTest {
  protected:
    void SetUp() override {
        SetupHostTest::SetUp();
        make_project("proj");
        make_pack(kCache + "/latest");
        // The stand-in tool logs each argument on a line of its own (a "--" line ends a call)
        // and fails when the file fail-<command> exists.
        make_script("fake/python", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> " +
                                       at("calls.txt") + "\necho -- >> " + at("calls.txt") +
                                       "\n[ ! -e " + at("fail-") + "\"$2\" ]\n");
        make_script("proj/build/Product",
                    "printf '%s\\n' \"$PWD\" \"$@\" > " + at("product.txt") + "\n");
        host_store(g_project_root, at("proj"));
        host_store(g_cli_path, at("proj/corvane/corvane_cli.py"));
        host_store(g_game_toml, at("proj/game.toml"));
        host_store(g_build_dir, at("proj/build"));
        host_store(g_exe_path, at("proj/build/Product"));
        codegen_take_config(&config);
        host_store(g_display, kHostile);
        g_ready = true;
        set_env("MIRDANE_PYTHON", at("fake/python"));
    }
    std::string sh_n(const std::string& script) {
        platform::RunOptions options;
        options.quiet = true;
        return platform::run_process({"/bin/sh", "-n", script}, options).exit_code == 0 ? "ok"
                                                                                        : "bad";
    }
};

TEST_F(SetupHostRebuild, ValuesAreQuotedSoTheShellReadsThemUnchanged) {
    const std::string values[] = {"",     "plain", "it's",  "''",     "a b\tc\nd", "$(id)",
                                  "`id`", "\\",    "--opt", "%PATH%", "!x",        kHostile};
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        std::string quoted;
        ASSERT_TRUE(shell_quote(value, &quoted));
        platform::RunOptions options;
        options.capture_first_line = true;
        options.max_line = 4096;
        // The shell prints the word's length and the word; a newline inside is one character.
        const std::string line = platform::run_process({"/bin/sh", "-c",
                                                        "v=" + quoted +
                                                            "; printf '%s' \"${#v}:$v\" | "
                                                            "tr '\\n' '~'"},
                                                       options)
                                     .first_line;
        std::string expected = std::to_string(value.size()) + ":" + value;
        for (char& c : expected)
            c = c == '\n' ? '~' : c;
        EXPECT_EQ(line, expected);
    }
    std::string out;
    EXPECT_FALSE(shell_quote(std::string("a\0b", 3), &out));
    EXPECT_EQ(out, "");
    EXPECT_FALSE(fs::exists(at("pwned")));
}

TEST_F(SetupHostRebuild, ScriptWaitsForItsParentRunsTheToolAndStartsTheProduct) {
    // The disc is given relative, with a quote, a command substitution and spaces in its name.
    const std::string disc = "discs/" + kHostile + ".cue";
    write_file(disc, "FILE x\n");
    char output[1100] = {}, error[256] = {};
    std::vector<std::string> steps;
    auto record = [](void* user, float, const char* text) {
        static_cast<std::vector<std::string>*>(user)->push_back(text ? text : "");
    };
    ASSERT_EQ(
        host_pgo_optimize(disc.c_str(), output, sizeof output, error, sizeof error, record, &steps),
        1)
        << error;
    const std::string script = at("proj/build/recomp_deferred_rebuild.sh");
    EXPECT_EQ(std::string(output), script);
    EXPECT_TRUE(g_relaunch_is_helper);
    EXPECT_EQ(sh_n(script), "ok");
    EXPECT_EQ(steps.back(), "Exiting so the PGO train + rebuild can run…");

    // Run for real, with a parent of our own making in place of this process.
    const pid_t parent = platform::spawn_process({"/bin/sleep", "30"}, {});
    ASSERT_GT(parent, 0);
    const std::string text = rebuild_script_text(parent, true, path_absolute(disc));
    write_file("proj/build/recomp_deferred_rebuild.sh", text);
    const long helper = host_relaunch_start(script);
    ASSERT_GT(helper, 0);
    // The helper holds in its wait while the parent lives: it is seen in two of its one-second
    // sleeps in turn (it found the parent there twice), and nothing has run meanwhile.
    std::set<long> waits;
    for (int i = 0; i < 6000 && waits.size() < 2; ++i) {
        for (const long child : sleeping_children(helper))
            waits.insert(child);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GE(waits.size(), 2u) << "the helper never waited for its parent";
    EXPECT_FALSE(fs::exists(at("calls.txt"))) << "ran before its parent ended";
    ::kill(parent, SIGTERM);
    wait_status_or_fail(parent, "the stand-in parent");
    wait_status_or_fail(static_cast<pid_t>(helper), "the relaunch helper");
    ASSERT_TRUE(wait_for(at("product.txt"), 120000));

    const std::string calls = read_file_bytes(at("calls.txt"));
    const std::string expected_calls =
        at("proj/corvane/corvane_cli.py") + "\nensure-toolchain\n--project-root\n" + at("proj") +
        "\n--\n" + at("proj/corvane/corvane_cli.py") + "\nrebuild\n--project-root\n" + at("proj") +
        "\n--config\n" + at("proj/game.toml") + "\n--build-dir\n" + at("proj/build") +
        "\n--target\npsx-runtime\n--exe-basename\nProduct\n--disc\n" + at(disc) +
        "\n--force-pgo\n--pgo-video\n--\n";
    EXPECT_EQ(calls, expected_calls);
    EXPECT_EQ(read_file_bytes(at("product.txt")), at("proj") + "\n--launcher\n");
    EXPECT_FALSE(fs::exists(at("pwned")));
    EXPECT_FALSE(fs::exists(at("proj/pwned")));
}

TEST_F(SetupHostRebuild, RelaunchWithoutAScheduledRebuildStartsTheProductInLauncherMode) {
    g_relaunch_is_helper = false;
    const long child = host_relaunch_start(g_exe_path);
    ASSERT_GT(child, 0);
    wait_status_or_fail(static_cast<pid_t>(child), "the relaunched product");
    EXPECT_EQ(read_file_bytes(at("product.txt")), at("proj") + "\n--launcher\n");
    // A path that names nothing is a failure the caller sees, not a crash.
    EXPECT_LT(host_relaunch_start(at("proj/build/Missing")), 0);
}

// A failed step leaves the product unstarted; it starts this setup program again, with the log
// of the steps named, when the program is there, and ends with 1 when it is not.
TEST_F(SetupHostRebuild, FailedStepsLeaveTheProductUnstarted) {
    struct Case {
        const char* failing;
        bool setup_there;
        const char* said; // the script's last line, in the log
    };
    const Case cases[] = {
        {"ensure-toolchain", false, "MIRDANE_TOOLCHAIN_DIR / pass --toolchain-zip on rebuild.\n"},
        {"rebuild", false, "Build failed. Fix the errors above, then rebuild manually.\n"},
        {"ensure-toolchain", true, "MIRDANE_TOOLCHAIN_DIR / pass --toolchain-zip on rebuild.\n"},
        {"rebuild", true, "Build failed. Fix the errors above, then rebuild manually.\n"},
    };
    for (const Case& c : cases) {
        const char* failing = c.failing;
        SCOPED_TRACE(std::string(failing) + (c.setup_there ? ", setup there" : ""));
        fs::remove(at("calls.txt"));
        fs::remove(at("product.txt"));
        fs::remove(at("setup.txt"));
        fs::remove(at("elsewhere/bin/setup-host"));
        if (c.setup_there)
            make_script("elsewhere/bin/setup-host",
                        "printf '%s\\n' \"$PWD\" \"$CORVANE_REBUILD_FAILED\" \"$@\" > " +
                            at("setup.txt") + "\n");
        write_file(std::string("fail-") + failing, "");
        char output[1100] = {}, error[256] = {};
        ASSERT_EQ(host_rebuild_game(nullptr, output, sizeof output, error, sizeof error, nullptr,
                                    nullptr),
                  1)
            << error;
        const std::string script = read_file_bytes(output);
        EXPECT_NE(script.find("--no-pgo --prune-after build-intermediates"), std::string::npos);
        EXPECT_EQ(script.find("DISC="), std::string::npos);
        write_file("proj/build/recomp_deferred_rebuild.sh",
                   rebuild_script_text(1 << 30, false, ""));
        platform::RunOptions options;
        options.quiet = true;
        options.deadline_ms = 20000;
        EXPECT_EQ(platform::run_process({"/bin/sh", output}, options).exit_code,
                  c.setup_there ? 0 : 1);
        EXPECT_TRUE(fs::exists(at("calls.txt")));
        EXPECT_FALSE(fs::exists(at("product.txt")));
        const std::string log = read_file_bytes(at("proj/build/recomp_deferred_rebuild.log"));
        ASSERT_GE(log.size(), std::strlen(c.said));
        EXPECT_EQ(log.substr(log.size() - std::strlen(c.said)), c.said);
        EXPECT_EQ(read_file_bytes(at("setup.txt")),
                  c.setup_there ? at("proj") + "\n" + at("proj/build/recomp_deferred_rebuild.log") +
                                      "\n--launcher\n"
                                : "");
        fs::remove(at(std::string("fail-") + failing));
    }
}

TEST_F(SetupHostRebuild, HookRefusalsComeBeforeAnyToolchainWork) {
    struct Case {
        const char* what;
        bool pgo;
        const char* disc;
        bool sources;
        const char* error;
    };
    const Case cases[] = {
        {"PGO without sources", true, "d.cue", false,
         "Generated game C is missing — finish Generate & rebuild in the setup wizard first."},
        {"PGO without a disc", true, "", true,
         "Select a playable disc image before optimizing FMV."},
        {"PGO with a missing disc", true, "none.cue", true,
         "Select a playable disc image before optimizing FMV."},
    };
    write_file("d.cue", "x");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.sources) fs::remove_all(at("proj/generated"));
        char output[64] = {}, error[256] = {};
        EXPECT_EQ(host_rebuild_game_ex(c.disc, c.pgo, output, sizeof output, error, sizeof error,
                                       nullptr, nullptr),
                  0);
        EXPECT_STREQ(error, c.error);
        EXPECT_FALSE(g_relaunch_is_helper);
        make_project("proj");
    }
    g_build_dir[0] = '\0';
    char error[256] = {};
    EXPECT_EQ(host_rebuild_game(nullptr, nullptr, 0, error, sizeof error, nullptr, nullptr), 0);
    EXPECT_STREQ(error, "CMake build environment is not available.");
    EXPECT_FALSE(fs::exists(at("proj/build/recomp_deferred_rebuild.sh")));
}

} // namespace
