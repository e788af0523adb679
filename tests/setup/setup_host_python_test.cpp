// Choosing the Python interpreter: named ones, the pack's own, then probes of PATH, with fake
// interpreters that answer only the exact probe they are sent.
#include "setup_host_test_support.h"

#include "platform/spawn.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

using SetupHostPython = SetupHostTest;

// A fake interpreter: it prints `answer` only when asked for sys.executable exactly as the
// setup host asks.
std::string probe_script(const std::string& answer) {
    // Any other arguments make the script print nothing and still exit with 0, so a changed probe
    // looks like a silent interpreter. The answer is put between single quotes and so must not
    // contain one.
    return "if [ \"$1\" = -c ] && [ \"$2\" = 'import sys; print(sys.executable)' ] && [ $# = 2 ]; "
           "then echo '" +
           answer + "'; fi\n";
}

} // namespace

TEST_F(SetupHostPython, ChoiceFollowsNamedThenPackThenProbesThenBareNames) {
    struct Case {
        const char* what;
        const char* mirdane_python; // relative to the tree
        const char* python;
        bool pack;
        const char* python3_answer; // fake python3 on PATH printing this (relative); null = none
        const char* python_answer;
        const char* expected; // relative to the tree, or a bare name after "="; "" = none
    };
    // Rows often offer later candidates too, so a win proves the order: in the first row both
    // variables, the pack and PATH could answer, and interp/a is taken. "interp/none" is not
    // created, so a probe that prints it names no real file.
    const Case cases[] = {
        {"named first", "interp/a", "interp/b", true, "interp/c", nullptr, "interp/a"},
        {"named folder passed over", "interp", "interp/b", true, "interp/c", nullptr, "interp/b"},
        {"named missing file passed over", "interp/none", nullptr, true, "interp/c", nullptr,
         "pack/python/bin/python3"},
        {"pack before PATH", nullptr, nullptr, true, "interp/c", "interp/c",
         "pack/python/bin/python3"},
        {"python3 probe", nullptr, nullptr, false, "interp/c", "interp/b", "interp/c"},
        {"python probe when python3 names nothing real", nullptr, nullptr, false, "interp/none",
         "interp/b", "interp/b"},
        {"python probe when python3 is silent", nullptr, nullptr, false, "", "interp/b",
         "interp/b"},
        {"bare python3 when no probe names a file", nullptr, nullptr, false, "interp/none",
         "interp/none", "=python3"},
        {"bare python when only it is there", nullptr, nullptr, false, nullptr, "interp/none",
         "=python"},
        {"nothing", nullptr, nullptr, false, nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fake left in the path folder by an earlier row would still answer, so all three
        // folders are removed each time.
        fs::remove_all(at("interp"));
        fs::remove_all(at("pack"));
        fs::remove_all(at("path"));
        fs::create_directories(at("path"));
        // Empty files are enough here: a named or printed path is accepted because the file
        // exists, without being run.
        for (const char* f : {"interp/a", "interp/b", "interp/c"})
            write_file(f, "");
        if (c.pack) make_pack("pack", true);
        // Null makes no script at all, while an empty answer makes one that prints a blank line.
        // The difference matters for the bare name, which needs python3 to be on PATH.
        if (c.python3_answer)
            make_script("path/python3",
                        probe_script(c.python3_answer[0] ? at(c.python3_answer) : ""));
        if (c.python_answer) make_script("path/python", probe_script(at(c.python_answer)));
        // With PATH cut down to this folder the machine's own Python can't answer. The fakes still
        // run because they use only what the shell has built in.
        set_env("PATH", at("path"));
        set_env("MIRDANE_PYTHON",
                c.mirdane_python ? std::optional<std::string>(at(c.mirdane_python)) : std::nullopt);
        set_env("PYTHON", c.python ? std::optional<std::string>(at(c.python)) : std::nullopt);
        // Set in every row, though the folder exists only where the row asks for a pack.
        set_env("CORVANE_TOOLCHAIN_DIR", at("pack"));
        // A value from before the search shows that a failed one returns false and leaves g_python
        // as it was.
        host_store(g_python, "earlier");

        const std::string expected = c.expected[0] == '=' ? std::string(c.expected + 1)
                                     : c.expected[0] != 0 ? at(c.expected)
                                                          : "earlier";
        EXPECT_EQ(find_python(), c.expected[0] != 0);
        EXPECT_EQ(std::string(g_python), expected);
    }
}

TEST_F(SetupHostPython, InterpreterInsideAPacksPythonFolder) {
    struct Case {
        std::vector<const char*> files;
        const char* expected; // "" = none
    };
    // Each row drops the winner of a row before it to reveal the next choice. Directly in the
    // folder python comes before python3, but in bin python3 comes before python.
    const Case cases[] = {
        {{"py/python", "py/python3", "py/bin/python3"}, "py/python"},
        {{"py/python3", "py/bin/python3"}, "py/python3"},
        {{"py/bin/python", "py/bin/python3"}, "py/bin/python3"},
        {{"py/bin/python"}, "py/bin/python"},
        {{"py/other"}, ""},
    };
    for (const Case& c : cases) {
        fs::remove_all(at("py"));
        for (const char* f : c.files)
            write_file(f, "");
        std::string out;
        EXPECT_EQ(python_exe_under_py_root(at("py"), &out), c.expected[0] != 0) << c.expected;
        EXPECT_EQ(out, c.expected[0] ? at(c.expected) : "");
    }
    write_file("plain", "");
    std::string out;
    EXPECT_FALSE(python_exe_under_py_root(at("plain"), &out));
    EXPECT_FALSE(python_env_usable(""));
    // py still exists as a folder here, so it is refused for not being a file, while the empty
    // file below passes without being run.
    EXPECT_FALSE(python_env_usable(at("py")));
    EXPECT_TRUE(python_env_usable(at("plain")));
}

TEST_F(SetupHostPython, RealInterpreterRunsTheSdkStandIn) {
    // Looked up before PATH is narrowed to that tool's folder. The test fails, and is not skipped,
    // on a machine without python3.
    const std::string real = installed_tool("python3");
    ASSERT_FALSE(real.empty());
    set_env("PATH", fs::path(real).parent_path().string());
    ASSERT_TRUE(find_python());
    // The interpreter's own answer, so a link resolves to where Python says it lives.
    EXPECT_TRUE(path_is_file(g_python)) << g_python;
    make_project("p");
    std::string line;
    ASSERT_TRUE(
        capture_cmd_first_line({g_python, at("p/corvane/corvane_cli.py"), "version"}, &line));
    EXPECT_NE(line.find("\"sdk\": \"stand-in\""), std::string::npos) << line;
}

TEST_F(SetupHostPython, AProbeThatHangsIsCutOffAtTheDeadline) {
    // With exec the sleep takes the shell's place, so ending the child ends the sleep. Otherwise a
    // leftover sleep could hold the output pipe open for the full minute.
    make_script("path/python3", "exec sleep 60\n");
    std::string line;
    // A steady clock, so that a change of the system time can't upset the measurement.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(capture_cmd_first_line({at("path/python3"), "-c", "x"}, &line, 300));
    // Far below the probe's 60 s hang, far above what a loaded machine adds to the deadline.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(line, "");
}
