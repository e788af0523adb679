// The hand-over to a built product: a fake product in build-release/ records the arguments
// and working folder it was started with.
#include "setup_host_test_support.h"

#include "platform/exe_path.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Exit code of a child in which the call came back. It differs from the 0 expected after a
// hand-over, so the two outcomes cannot be confused.
constexpr int kReturned = 42;

class SetupHostForward : public SetupHostTest {
  protected:
    void SetUp() override {
        SetupHostTest::SetUp();
        make_product();
        set_env("CORVANE_PROJECT_ROOT", at("p"));
        fs::create_directories(at("elsewhere"));
        // Starting outside the project makes the recorded working folder meaningful: it can be the
        // project's only if the hand-over changed it.
        fs::current_path(at("elsewhere"));
    }
    void TearDown() override {
        fs::current_path(dir());
        SetupHostTest::TearDown();
    }

    // Can be called again to put back whatever a case removed. The script starts through its "#!"
    // line, so sys.argv[0] is the path of the product. NUL is the separator because no argument
    // can contain one, while spaces and line feeds may occur.
    void make_product() {
        make_project("p");
        fs::create_directories(at("p/build-release"));
        // The product, standing in: Python writes its working folder and arguments, NUL
        // separated, and publishes the file whole.
        write_file("p/build-release/Product",
                   "#!" + installed_tool("python3") +
                       "\n"
                       "import os, sys\n"
                       "marker = " +
                       quoted(at("marker")) +
                       "\n"
                       "parts = [os.getcwd()] + sys.argv\n"
                       "open(marker + '.tmp', 'wb').write(b'\\0'.join(p.encode('utf-8', "
                       "'surrogateescape') for p in parts))\n"
                       "os.rename(marker + '.tmp', marker)\n");
        ::chmod(at("p/build-release/Product").c_str(), 0755);
    }

    // Nothing is escaped, so the path must hold no single quote and no backslash.
    static std::string quoted(const std::string& s) { return "'" + s + "'"; }

    // What the product wrote: its working folder, then its argv; empty when it never ran.
    std::vector<std::string> wait_for_marker() {
        // The product may still be at work when the calling process has ended, so the marker is
        // polled every 20 ms for up to 20 seconds.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!fs::exists(at("marker")) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::string bytes = read_file_bytes(at("marker"));
        // Removed so that the next case waits for its own marker and does not read this one.
        fs::remove(at("marker"));
        std::vector<std::string> parts;
        if (bytes.empty()) return parts;
        size_t start = 0;
        // Runs one step past the end, because the last part has no NUL after it. Empty parts are
        // kept: "p", NUL, "x", NUL gives "p", "x" and "".
        for (size_t i = 0; i <= bytes.size(); ++i) {
            if (i == bytes.size() || bytes[i] == '\0') {
                parts.push_back(bytes.substr(start, i - start));
                start = i + 1;
            }
        }
        return parts;
    }

    // The pointers lead into the strings of args, so args must outlive the result and must not be
    // changed meanwhile. The closing null pointer matches what main receives.
    static std::vector<char*> argv_of(std::vector<std::string>& args) {
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        return argv;
    }
};

} // namespace

TEST_F(SetupHostForward, ProductGetsTheArgumentsAndOneLauncherFlag) {
    struct Case {
        const char* what;
        std::vector<std::string> args; // after the program name
        std::vector<std::string> expected;
        const char* no_forward; // CORVANE_NO_FORWARD; null = unset
    };
    // The flag is added at the end only when it appears nowhere in the arguments. The row with
    // quotes, a command substitution and an empty argument shows that each one arrives unchanged
    // and in its own place.
    const Case cases[] = {
        {"flag added", {"game.cue"}, {"game.cue", "--launcher"}, nullptr},
        {"no arguments", {}, {"--launcher"}, nullptr},
        {"flag already there", {"--launcher", "x"}, {"--launcher", "x"}, nullptr},
        {"flag last", {"a", "--launcher"}, {"a", "--launcher"}, nullptr},
        {"arguments as they are",
         {"two words", "\"q\"", "$(touch pwned)", "a;touch pwned", "back\\", ""},
         {"two words", "\"q\"", "$(touch pwned)", "a;touch pwned", "back\\", "", "--launcher"},
         nullptr},
        {"no-forward flag of 0", {}, {"--launcher"}, "0"},
        {"no-forward flag empty", {}, {"--launcher"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set_env("CORVANE_NO_FORWARD",
                c.no_forward ? std::optional<std::string>(c.no_forward) : std::nullopt);
        std::vector<std::string> args{"setup-host"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv = argv_of(args);
        EXPECT_EXIT(
            {
                corvane_codegen_host_forward_if_built(&config, int(args.size()), argv.data());
                std::exit(kReturned);
            },
            testing::ExitedWithCode(0), "setup host forwarding to product build:\n  .*/Product");
        // The project becomes the working folder, and the product's path replaces "setup-host" as
        // the first argument.
        std::vector<std::string> expected{at("p"), at("p/build-release/Product")};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(wait_for_marker(), expected);
        // A shell reading the arguments would have run "touch pwned" in the product's working
        // folder, which is the project.
        EXPECT_FALSE(fs::exists(at("p/pwned")));
    }
    // A count without a vector: nothing but the flag.
    EXPECT_EXIT(
        {
            corvane_codegen_host_forward_if_built(&config, 3, nullptr);
            std::exit(kReturned);
        },
        testing::ExitedWithCode(0), "");
    // The count of 3 is not trusted without a vector, so only the program path and the added flag
    // arrive.
    EXPECT_EQ(wait_for_marker(),
              (std::vector<std::string>{at("p"), at("p/build-release/Product"), "--launcher"}));
}

// Each case starts from a state in which the hand-over would happen and then blocks it. The exit
// code shows that the call returned to the caller.
TEST_F(SetupHostForward, NoHandOverWhenStoppedMissingOrItself) {
    struct Case {
        const char* what;
        const char* variable;
        const char* value;
        const char* remove; // relative path removed before the call
        const char* self;   // this executable's path, relative; null = the default
    };
    const Case cases[] = {
        {"no-forward flag", "CORVANE_NO_FORWARD", "1", nullptr, nullptr},
        {"no-forward flag word", "CORVANE_NO_FORWARD", "yes", nullptr, nullptr},
        {"setup forced", "CORVANE_FORCE_SETUP", "1", nullptr, nullptr},
        {"sources missing", nullptr, nullptr, "p/corvane/generated/OpenBIOS_dispatch.c", nullptr},
        {"no project", "CORVANE_PROJECT_ROOT", "", "p/game.toml", nullptr},
        {"no product", nullptr, nullptr, "p/build-release/Product", nullptr},
        {"started as the product", nullptr, nullptr, nullptr, "p/build-release/Product"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Restores the files that the case before may have removed.
        make_product();
        set_env("CORVANE_PROJECT_ROOT", at("p"));
        set_env("CORVANE_NO_FORWARD", std::nullopt);
        set_env("CORVANE_FORCE_SETUP", std::nullopt);
        place_executable("elsewhere/bin/setup-host");
        // Comes after the resets above, which would otherwise undo the case's own value.
        if (c.variable) set_env(c.variable, std::string(c.value));
        if (c.remove) fs::remove(at(c.remove));
        // Makes the running program look like the product itself, where a hand-over would start
        // the same program again and again.
        if (c.self) host_store(g_module_path_override, at(c.self));
        std::vector<std::string> args{"setup-host", "game.cue"};
        std::vector<char*> argv = argv_of(args);
        EXPECT_EXIT(
            {
                corvane_codegen_host_forward_if_built(&config, 2, argv.data());
                std::exit(kReturned);
            },
            testing::ExitedWithCode(kReturned), "");
        EXPECT_FALSE(fs::exists(at("marker")));
    }
}

// Started again by a deferred rebuild that failed: the log's last lines go to standard error
// (and a box, where there is a display: none here), the older product is not started, and the
// variable is gone for whatever this process starts later.
TEST_F(SetupHostForward, AFailedRebuildIsReportedAndTheOlderProductNotStarted) {
    set_env("DISPLAY", std::nullopt);
    set_env("WAYLAND_DISPLAY", std::nullopt);
    std::string log = "configure: ok\n\n";
    for (int i = 1; i <= 14; ++i)
        log += "line " + std::to_string(i) + "\n";
    log += "Build failed. Fix the errors above, then rebuild manually.\n";
    write_file("p/build-release/recomp_deferred_rebuild.log", log);
    set_env("CORVANE_REBUILD_FAILED", at("p/build-release/recomp_deferred_rebuild.log"));
    std::vector<std::string> args{"setup-host", "--launcher"};
    std::vector<char*> argv = argv_of(args);
    testing::internal::CaptureStderr();
    // Called in this process and not in a child, because the call must return and its removal of
    // the variable has to be visible below.
    corvane_codegen_host_forward_if_built(&config, 2, argv.data());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("corvane-codegen: the deferred rebuild failed; its log: " +
                       at("p/build-release/recomp_deferred_rebuild.log") + "\n"),
              std::string::npos)
        << err;
    // The last twelve lines that are not blank.
    EXPECT_NE(err.find("line 4\nline 5\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("line 3\n"), std::string::npos) << err;
    EXPECT_NE(err.find("line 14\nBuild failed. Fix the errors above, then rebuild manually.\n"),
              std::string::npos)
        << err;
    EXPECT_FALSE(fs::exists(at("marker")));
    EXPECT_EQ(std::getenv("CORVANE_REBUILD_FAILED"), nullptr);
}

// Points the build folder and the product name at the running test program, so the call must
// recognise itself by its real path.
TEST_F(SetupHostForward, TheRealExecutableNeverStartsItself) {
    // The product path is this test program's own, found through /proc, not a stand-in.
    const std::string self = platform::executable_path();
    ASSERT_FALSE(self.empty());
    const std::string name = fs::path(self).filename().string();
    // The config keeps only a pointer, so name has to live until the call is done.
    config.exe_basename = name.c_str();
    set_env("CORVANE_BUILD_DIR", fs::path(self).parent_path().string());
    // An empty override lets the real lookup of the executable's path take effect.
    g_module_path_override[0] = '\0';
    // Should the program start itself after all, this argument makes the copy list its tests and
    // not run them all again. That copy would end with 0, not with kReturned, and the test would
    // fail.
    std::vector<std::string> args{"setup-host", "--gtest_list_tests"};
    std::vector<char*> argv = argv_of(args);
    EXPECT_EXIT(
        {
            corvane_codegen_host_forward_if_built(&config, 2, argv.data());
            std::exit(kReturned);
        },
        testing::ExitedWithCode(kReturned), "");
}

TEST_F(SetupHostForward, AProductThatCannotStartIsReportedAndSetupGoesOn) {
    ::chmod(at("p/build-release/Product").c_str(), 0644);
    // The product exists but has lost its execute permission, so the failure comes from starting
    // it and not from looking for it.
    std::vector<std::string> args{"setup-host"};
    std::vector<char*> argv = argv_of(args);
    testing::internal::CaptureStderr();
    corvane_codegen_host_forward_if_built(&config, 1, argv.data());
    const std::string err = testing::internal::GetCapturedStderr();
    // The match stops before the error number, which depends on the system.
    EXPECT_NE(err.find("corvane-codegen: failed to start product exe (error "), std::string::npos)
        << err;
    EXPECT_FALSE(fs::exists(at("marker")));

    // A record without a product name does nothing at all.
    ::chmod(at("p/build-release/Product").c_str(), 0755);
    // The product can be started again at this point, so the empty name alone is what prevents the
    // hand-over and keeps standard error empty.
    config.exe_basename = "";
    testing::internal::CaptureStderr();
    corvane_codegen_host_forward_if_built(&config, 1, argv.data());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}
