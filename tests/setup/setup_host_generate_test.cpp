// Source generation through a stand-in of the SDK's command line: its JSON progress lines
// reach the progress callback, its exit code decides the outcome, and the line reader keeps
// to the tool's line format.
#include "setup_host_test_support.h"

#include "platform/process_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

namespace fs = std::filesystem;

namespace {

// One call of the progress callback. The optional keeps a null text apart from an empty one, and
// the fractions are compared exactly, without a tolerance.
struct Call {
    float fraction;
    std::optional<std::string> text;
    bool operator==(const Call& o) const { return fraction == o.fraction && text == o.text; }
};

// Copies the text, so the recorded call does not depend on how long the caller's buffer lives. The
// user pointer must be the vector that collects the calls.
void record(void* user, float fraction, const char* text) {
    static_cast<std::vector<Call>*>(user)->push_back(
        {fraction, text ? std::optional<std::string>(text) : std::nullopt});
}

// The stand-in: records its arguments (one per line) in args.txt, prints out.txt as it is and
// ends with the code in code.txt.
constexpr const char* kStandIn = R"(import sys, os
root = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(root, 'args.txt'), 'w') as f: f.write('\n'.join(sys.argv[1:]) + '\n')
sys.stdout.buffer.write(open(os.path.join(root, 'out.txt'), 'rb').read())
sys.stdout.flush()
sys.exit(int(open(os.path.join(root, 'code.txt')).read()))
)";

class SetupHostGenerate : public SetupHostTest {
  protected:
    void SetUp() override {
        SetupHostTest::SetUp();
        make_project("proj");
        write_file("proj/corvane/corvane_cli.py", kStandIn);
        host_store(g_project_root, at("proj"));
        host_store(g_cli_path, at("proj/corvane/corvane_cli.py"));
        host_store(g_game_toml, at("proj/game.toml"));
        host_store(g_exe_path, at("proj/build/Product"));
        host_store(g_build_dir, at("proj/build"));
        g_ready = true;
        set_env("MIRDANE_PYTHON", installed_tool("python3"));
        set_env("CORVANE_TOOLCHAIN_DIR", std::nullopt);
    }
    // Runs one generation with the given tool output and exit code. The progress calls and the
    // output path stay in the fixture for the test to read, and the message comes back through
    // error.
    int generate(const std::string& out, int code, const char* disc, std::string* error) {
        write_file("proj/corvane/out.txt", out);
        write_file("proj/corvane/code.txt", std::to_string(code));
        calls.clear();
        // Starts with a wrong value, so a run that should clear or replace the output path cannot
        // pass by leaving it alone.
        char output[256] = "junk", message[256] = {};
        const int r = host_prepare_generate(disc, output, sizeof output, message, sizeof message,
                                            record, &calls);
        *error = message;
        output_path = output;
        return r;
    }
    std::vector<std::string> args() const {
        std::vector<std::string> lines;
        std::string text = read_file_bytes(dir() / "proj/corvane/args.txt");
        for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
            lines.push_back(text.substr(at, nl - at));
        return lines;
    }
    std::vector<Call> calls;
    std::string output_path;
};

TEST_F(SetupHostGenerate, ProgressLinesAreReadAsTheToolWritesThem) {
    const std::string long_message(300, 'm');
    struct Case {
        const char* what;
        std::string line;
        std::vector<Call> expected;
    };
    // The message is preferred over the phase name, and a missing fraction becomes -1. Spaces are
    // treated differently by field: the first row has one after "pct": and its number is still
    // read, while one after "event": means that the line is not taken as an event.
    const Case cases[] = {
        {"phase with message and fraction",
         R"({"event":"phase","phase":"scan","message":"Scanning","pct": 0.5})",
         {{0.5f, "Scanning"}}},
        {"fraction passed on unscaled",
         R"({"event":"phase","phase":"scan","pct":50})",
         {{50.0f, "scan"}}},
        {"no fraction: moving bar", R"({"event":"phase","phase":"scan"})", {{-1.0f, "scan"}}},
        {"exponent and sign", R"({"event":"phase","message":"m","pct":-2.5e-1})", {{-0.25f, "m"}}},
        {"empty message falls back to phase",
         R"({"event":"phase","phase":"p","message":""})",
         {{-1.0f, "p"}}},
        {"neither: null text", R"({"event":"phase","pct":0.1})", {{0.1f, std::nullopt}}},
        {"message cut at 239",
         R"({"event":"phase","message":")" + long_message + R"("})",
         {{-1.0f, std::string(239, 'm')}}},
        {"escapes kept as the character after the backslash",
         R"({"event":"log","message":"a\"b\\c\nd"})",
         {{-1.0f, "a\"b\\cnd"}}},
        {"backslash at the very end stays",
         "{\"event\":\"log\",\"message\":\"end\\",
         {{-1.0f, "end\\"}}},
        {"error event", R"({"event":"error","message":"bad"})", {{-1.0f, "bad"}}},
        {"log without message: nothing", R"({"event":"log"})", {}},
        {"leading space: ignored", R"( {"event":"log","message":"x"})", {}},
        {"space after the colon: no event", R"({"event": "log","message":"x"})", {}},
        {"unknown event", R"({"event":"Log","message":"x"})", {}},
        {"not JSON", "Compiling...", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        calls.clear();
        // Feeds the reader directly, without a child process, so each row tests a single line.
        handle_progress_line(c.line.c_str(), record, &calls);
        EXPECT_EQ(calls, c.expected);
    }
    // A "result" line takes the reported toolchain folder (escapes undone), puts its pack
    // root on the environment and calls no progress; a folder that does not exist is ignored.
    fs::create_directories(at("tc/bin"));
    calls.clear();
    // The folder must exist to be taken; this one was never created, so the stored path stays
    // empty.
    const std::string missing = R"({"event":"result","toolchain_bin":")" + at("none") + R"("})";
    handle_progress_line(missing.c_str(), record, &calls);
    EXPECT_EQ(std::string(g_cli_toolchain_bin), "");
    // The escaped slash is undone, giving tc/bin as the stored folder. The environment variable
    // gets its parent, tc.
    const std::string result = R"({"event":"result","toolchain_bin":")" + at("tc") + R"(\/bin"})";
    handle_progress_line(result.c_str(), record, &calls);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(std::string(g_cli_toolchain_bin), at("tc/bin"));
    EXPECT_EQ(env_text("CORVANE_TOOLCHAIN_DIR"), at("tc"));

    // From the job's thread the process environment is left alone (another thread may be
    // reading it); the change is seen by later children and applied by the main thread.
    set_env("CORVANE_TOOLCHAIN_DIR", std::nullopt);
    fs::create_directories(at("job/bin"));
    const std::string from_job = R"({"event":"result","toolchain_bin":")" + at("job/bin") + R"("})";
    std::thread job([&] { handle_progress_line(from_job.c_str(), record, &calls); });
    // After the join, the checks below cannot race with the job's own work.
    job.join();
    // getenv reads the real process environment, which is still unchanged, while env_text already
    // sees the pending value.
    EXPECT_EQ(std::getenv("CORVANE_TOOLCHAIN_DIR"), nullptr);
    EXPECT_EQ(env_text("CORVANE_TOOLCHAIN_DIR"), at("job"));
    const std::vector<std::string> child = platform::child_environment();
    EXPECT_NE(std::find(child.begin(), child.end(), "CORVANE_TOOLCHAIN_DIR=" + at("job")),
              child.end());
    // Run on the main thread, this moves the pending change into the real environment, where
    // getenv finds it too.
    platform::env_apply_pending();
    EXPECT_EQ(std::string(std::getenv("CORVANE_TOOLCHAIN_DIR")), at("job"));
}

TEST_F(SetupHostGenerate, StandInToolRunsWithTheCommandLineAndItsProgressIsForwarded) {
    // The space in the folder name shows that the disc path reaches the tool as one argument.
    write_file("disc dir/game.cue", "FILE x\n");
    // Carriage returns dropped, the last line without a line feed still read, a line past the
    // 16,383-character cap cut (its closing quote lost, the message still read).
    const std::string over = "{\"event\":\"log\",\"message\":\"" + std::string(17000, 'z') + "\"}";
    // The long line has 26 characters before its message, so the cut at 16,383 leaves 16,357 of
    // the 17,000 letters. The message is then cut again, to 239.
    const std::string out = "plain text\r\n"
                            "{\"event\":\"phase\",\"phase\":\"disc\",\"pct\":0.25}\r\n" +
                            over + "\n{\"event\":\"log\",\"message\":\"last\"}";
    std::string error;
    ASSERT_EQ(generate(out, 0, "disc dir/game.cue", &error), 1) << error;
    // The first and last calls come from the host itself and frame the tool's own progress. The
    // plain text line causes no call.
    const std::vector<Call> expected = {{0.02f, "Starting corvane generate…"},
                                        {0.25f, "disc"},
                                        {-1.0f, std::string(239, 'z')},
                                        {-1.0f, "last"},
                                        {1.0f, "Generate complete"}};
    EXPECT_EQ(calls, expected);
    // The caller gets the path as it was given, and disc.cfg stores the same form; only the tool's
    // command line has it made absolute.
    EXPECT_EQ(output_path, "disc dir/game.cue");
    // Built-in BIOS: no --bios pair; the disc goes absolute.
    const std::vector<std::string> expected_args = {
        "generate", "--project-root",        at("proj"),       "--config", at("proj/game.toml"),
        "--disc",   at("disc dir/game.cue"), "--json-progress"};
    EXPECT_EQ(args(), expected_args);
    EXPECT_EQ(read_file_bytes(dir() / "proj/disc.cfg"), "disc dir/game.cue\n");

    // A staged BIOS is passed absolute.
    write_file("bios/retail.bin", std::string(16, 'b'));
    host_store(g_wizard_bios, at("bios/retail.bin"));
    ASSERT_EQ(generate("", 0, "disc dir/game.cue", &error), 1) << error;
    const std::vector<std::string> a = args();
    // Guards the indexing below. The seven entries up to the disc path are the same as before, so
    // the BIOS pair starts at index 7.
    ASSERT_GE(a.size(), 10u);
    EXPECT_EQ(a[7], "--bios");
    EXPECT_EQ(a[8], at("bios/retail.bin"));
}

TEST_F(SetupHostGenerate, ExitCodesAndRefusalsGiveTheirMessages) {
    std::string error;
    write_file("d.cue", "x");
    // Exit code 3 has a message of its own, which is reported in place of the tool's "hash
    // mismatch".
    EXPECT_EQ(generate("{\"event\":\"error\",\"message\":\"hash mismatch\"}\n", 3, "d.cue", &error),
              0);
    EXPECT_EQ(error, "Disc verification failed (wrong dump).");
    // The failed run cleared the path, which generate() had set to "junk".
    EXPECT_EQ(output_path, "");
    // A code without its own message is put into the general one as a number.
    EXPECT_EQ(generate("", 5, "d.cue", &error), 0);
    EXPECT_EQ(error, "corvane generate failed (exit 5).");
    EXPECT_EQ(generate("", 0, "", &error), 0);
    EXPECT_EQ(error, "No disc selected.");
    host_store(g_wizard_bios, at("missing.bin"));
    EXPECT_EQ(generate("", 0, "d.cue", &error), 0);
    EXPECT_EQ(error, "Staged BIOS not found: " + at("missing.bin"));
    // The missing BIOS is still staged, yet the message is about the tools: readiness is checked
    // before the BIOS.
    g_ready = false;
    EXPECT_EQ(generate("", 0, "d.cue", &error), 0);
    EXPECT_EQ(error, "Local codegen tools are not available.");
}

} // namespace
