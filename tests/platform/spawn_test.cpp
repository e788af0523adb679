// Starting programs: arguments arrive exactly as given with no shell in between, PATH is
// searched in-process, and a deadline ends a child that hangs together with what it started.
#include "platform/spawn.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Keeps the PATH found at the start of a test and puts it back afterwards, since a test may
// replace it for the whole process.
class Spawn : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        const char* path = std::getenv("PATH");
        // Copied into a string because a later setenv may invalidate getenv's pointer; nullopt
        // tells an unset PATH from an empty one, so TearDown can unset it again.
        saved_path_ = path ? std::optional<std::string>(path) : std::nullopt;
    }
    void TearDown() override {
        if (saved_path_)
            ::setenv("PATH", saved_path_->c_str(), 1);
        else
            ::unsetenv("PATH");
        TempDirTest::TearDown();
    }
    // The mode is applied after writing, so the umask has no say in it; 0644 makes a script that
    // exists but cannot be executed.
    void make_script(const std::string& name, const std::string& body, mode_t mode = 0755) {
        write_file(name, "#!/bin/sh\n" + body);
        ::chmod((dir() / name).c_str(), mode);
    }
    std::string at(const std::string& name) const { return (dir() / name).string(); }

    std::optional<std::string> saved_path_;
};

// The bare name is the fallback and leaves the lookup in PATH to run_process.
const char* python3() {
    return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

// Whether a process id still names a live (not zombie) process.
bool alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    // The program name in parentheses may itself hold spaces or ')', so the last ')' is the one
    // that ends it, and the state letter stands two places on: in "41 (a) b) Z 1" that is Z, which
    // counts as dead.
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

} // namespace

TEST_F(Spawn, ArgumentsArriveExactlyAsGivenWithoutAShell) {
    const std::vector<std::string> awkward = {
        "plain",
        "two words",
        "\"quoted\"",
        "it's",
        "$HOME",
        "$(touch pwned)",
        "`touch pwned`",
        "a;touch pwned",
        "x|y",
        "back\\slash",
        "",
        "line\nbreak",
        "--launcher",
        "-c",
        "*",
        "trailing\\",
        "\t tab",
        "üñï",
    };
    // Python, not our code, reports what it received: one NUL-separated file.
    std::vector<std::string> argv = {
        python3(), "-c",
        "import sys; open(sys.argv[1], 'wb').write(b'\\0'.join(a.encode('utf-8', "
        "'surrogateescape') for a in sys.argv[2:]))",
        at("received")};
    // Arguments after the -c program belong to the script, so the -c and --launcher in the list
    // reach sys.argv instead of being read by Python. sys.argv[1] is the output file and the list
    // follows it.
    argv.insert(argv.end(), awkward.begin(), awkward.end());
    const platform::RunResult r = platform::run_process(argv, {});
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 0);
    const std::string bytes = read_file_bytes(at("received"));
    std::vector<std::string> got;
    size_t start = 0;
    // Runs one step past the end so that the last field, which has no NUL after it, is stored too.
    // Empty fields survive: a, NUL, NUL, b yields "a", an empty string and "b".
    for (size_t i = 0; i <= bytes.size(); ++i) {
        if (i == bytes.size() || bytes[i] == '\0') {
            got.push_back(bytes.substr(start, i - start));
            start = i + 1;
        }
    }
    EXPECT_EQ(got, awkward);
    // A shell would have run the touch commands hidden in the arguments.
    EXPECT_FALSE(fs::exists(at("pwned")));
}

TEST_F(Spawn, WorkingFolderAndExitCode) {
    fs::create_directories(at("work"));
    platform::RunOptions options;
    options.cwd = at("work");
    options.capture_first_line = true;
    const platform::RunResult r =
        platform::run_process({python3(), "-c", "import os; print(os.getcwd()); exit(7)"}, options);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 7);
    // getcwd gives a path with symbolic links resolved, so the expected one is made canonical too.
    EXPECT_EQ(r.first_line, fs::canonical(at("work")).string());
    EXPECT_FALSE(r.timed_out);

    EXPECT_FALSE(platform::run_process({at("missing")}, {}).started);
    EXPECT_FALSE(platform::run_process({}, {}).started);
    int error = 0;
    EXPECT_EQ(platform::spawn_process({"no-such-program-anywhere"}, {}, &error), -1);
    EXPECT_EQ(error, ENOENT);
}

TEST_F(Spawn, PathIsSearchedInProcessSkippingEmptyEntries) {
    make_script("a/tool", "exit 0\n", 0644); // not executable: passed over
    make_script("b/tool", "exit 0\n");
    make_script("c/tool", "exit 0\n");
    make_script("here", "exit 0\n");
    // A folder can carry execute permission as well, so the lookup must also reject what is not a
    // file.
    fs::create_directories(at("a/dir-tool/tool"));
    struct Case {
        std::string path;
        std::string name;
        std::string expected;
    };
    const Case cases[] = {
        {at("a") + ":" + at("b") + ":" + at("c"), "tool", at("b/tool")},
        {at("c") + "/:" + at("b"), "tool", at("c/tool")},
        {at("a/dir-tool") + ":" + at("c"), "tool", at("c/tool")},
        {at("a"), "tool", ""},
        // The current folder (the tree) holds "here", but an empty entry does not mean it.
        {"::" + at("a") + ":", "here", ""},
        {at("b"), at("here"), at("here")},
        {at("b"), at("a/tool"), ""},
        {at("b"), "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + c.name);
        ::setenv("PATH", c.path.c_str(), 1);
        EXPECT_EQ(platform::find_in_path(c.name), c.expected);
    }
    ::setenv("PATH", at("b").c_str(), 1);
    // PATH holds only b here, yet the script can run: its #! line names /bin/sh in full and exit
    // is built into the shell.
    EXPECT_EQ(platform::run_process({"tool"}, {}).exit_code, 0);
}

TEST_F(Spawn, DeadlineKillsAHangingChildAndWhatItStarted) {
    struct Case {
        const char* what;
        const char* script;
        const char* line;
    };
    // Each child starts a grandchild that records its id and sleeps; the child then hangs
    // either silently or after printing its answer.
    const Case cases[] = {
        {"silent", "sleep 30 & echo $! > grandchild\nsleep 30\n", ""},
        {"answers then hangs", "sleep 30 & echo $! > grandchild\necho answer\nsleep 30\n",
         "answer"},
        {"keeps the pipe open after exiting",
         "(sleep 30 & echo $! > grandchild; wait) &\nsleep 0.1\nexit 0\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An id left by the previous case could make the checks below look at the wrong process.
        fs::remove(at("grandchild"));
        make_script("hang", c.script);
        platform::RunOptions options;
        // The scripts write grandchild by a relative name, so this puts it where at() finds it.
        options.cwd = dir().string();
        options.deadline_ms = 400;
        options.capture_first_line = true;
        const auto start = std::chrono::steady_clock::now();
        // In the last case the child exits by itself, but the background sleep still holds the
        // pipe's write end, so waiting for end of file alone would take the full 30 s.
        const platform::RunResult r = platform::run_process({at("hang")}, options);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_TRUE(r.started);
        EXPECT_EQ(r.first_line, c.line);
        // Far below the 30 s the scripts would hang for, far above what a loaded machine adds.
        EXPECT_LT(took, std::chrono::seconds(20));
        const pid_t grandchild = std::atoi(read_file_bytes(at("grandchild")).c_str());
        // atoi gives 0 for empty text, which means that no id was recorded.
        ASSERT_GT(grandchild, 0);
        // The kill reached the whole group; give the reaper of orphans a moment.
        for (int i = 0; i < 3000 && alive(grandchild); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(alive(grandchild));
    }
    // A child that ends in time is not reported as timed out.
    make_script("quick", "echo done\n");
    platform::RunOptions options;
    options.deadline_ms = 5000;
    options.capture_first_line = true;
    const platform::RunResult r = platform::run_process({at("quick")}, options);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.first_line, "done");
}

TEST_F(Spawn, CapturedLineDropsCarriageReturnsAndIsCapped) {
    // Escaped twice, for C++ and for the shell's printf: the child prints C:\py, CR, LF, then a
    // second line.
    make_script("crlf", "printf 'C:\\\\py\\r\\nsecond\\n'\n");
    make_script("long", "printf '%5000s' '' | tr ' ' x\n");
    platform::RunOptions options;
    options.deadline_ms = 5000;
    options.capture_first_line = true;
    EXPECT_EQ(platform::run_process({at("crlf")}, options).first_line, "C:\\py");
    // The child prints 5000 x and no newline, so the cap alone ends the line, with 1099 kept.
    EXPECT_EQ(platform::run_process({at("long")}, options).first_line, std::string(1099, 'x'));
}
