// Cutting a request line out of what a client sent, and its command name and id; then a bounded
// fuzz run of those readers over random and mutated requests (fixed seed and count), which the
// sanitizers of the test build watch.
#include "debug/debug_request.h"
#include "trace/diagnostics_files.h"
#include "debug/json_request.h"
#include "platform/exe_path.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

TEST(DebugRequest, LinesAreCutAtTheLineFeedOrRefusedWhenTooLong) {
    struct Case {
        std::string data;
        int state;
        const char* line;
    };
    const std::string full(DEBUG_REQUEST_MAX, 'x');
    const Case cases[] = {
        {"", DEBUG_LINE_INCOMPLETE, nullptr},
        {"{\"cmd\":\"frame\"", DEBUG_LINE_INCOMPLETE, nullptr},
        {"frame\n", DEBUG_LINE_COMPLETE, "frame"},
        {"frame\r\nmore bytes", DEBUG_LINE_COMPLETE, "frame"},
        {"a\rb\n", DEBUG_LINE_COMPLETE, "a\rb"},
        {"\n", DEBUG_LINE_COMPLETE, ""},
        {full, DEBUG_LINE_TOO_LONG, nullptr},
        {full + "\n", DEBUG_LINE_TOO_LONG, nullptr},
        {full.substr(1) + "\n", DEBUG_LINE_COMPLETE, nullptr},
    };
    for (const Case& c : cases) {
        std::vector<char> out(DEBUG_REQUEST_MAX + 1, '?');
        EXPECT_EQ(debug_request_cut_line(c.data.data(), c.data.size(), out.data()), c.state)
            << c.data.substr(0, 40);
        if (c.line) {
            EXPECT_STREQ(out.data(), c.line);
        }
    }
    std::vector<char> out(DEBUG_REQUEST_MAX + 1);
    const std::string longest = full.substr(1) + "\n";
    debug_request_cut_line(longest.data(), longest.size(), out.data());
    EXPECT_EQ(std::strlen(out.data()), size_t(DEBUG_REQUEST_MAX - 1));
}

TEST(DebugRequest, CommandNameIdAndTheIoThreadsPing) {
    struct Case {
        const char* line;
        const char* name;
        int id;
        int io_ping;
    };
    const Case cases[] = {
        {R"({"cmd":"gpu_state","id":7})", "gpu_state", 7, 0},
        {"gpu_state   \r", "gpu_state", 0, 0},
        {"ping", "ping", 0, 0},
        {R"({"cmd":"ping"})", "ping", 0, 1},
        {R"(x "ping" y)", R"(x "ping" y)", 0, 1},
        {R"({"cmd":"frame","id":"12"})", "frame", 12, 0},
        {R"({"cmd":"frame","id": 12})", "frame", 12, 0},
        {R"({"cmd":"frame","id":0x10})", "frame", 16, 0},
        {R"({"cmd":"frame","id":010})", "frame", 8, 0},
        {R"({"cmd":"frame","id":abc})", "frame", 0, 0},
        {R"({"cmd":"frame","id":-3})", "frame", -3, 0},
    };
    for (const Case& c : cases) {
        char name[DEBUG_COMMAND_NAME_MAX + 1];
        debug_request_command_name(c.line, name);
        EXPECT_STREQ(name, c.name) << c.line;
        EXPECT_EQ(debug_request_id(c.line), c.id) << c.line;
        EXPECT_EQ(debug_request_is_io_ping(c.line), c.io_ping) << c.line;
    }
    // A line of 100 characters without "cmd" is looked up by its first 63.
    const std::string hundred(100, 'q');
    char name[DEBUG_COMMAND_NAME_MAX + 1];
    debug_request_command_name(hundred.c_str(), name);
    EXPECT_EQ(std::string(name), hundred.substr(0, 63));
}

class DiagnosticsFolderTest : public TempDirTest {
  protected:
    void TearDown() override {
        debug_diagnostics_set_dir(nullptr);
        TempDirTest::TearDown();
    }
};

TEST_F(DiagnosticsFolderTest, FileNamesMustBePlainAndLandInTheDiagnosticsFolder) {
    struct Case {
        const char* name;
        const char* path; // null: refused
    };
    const Case cases[] = {
        {"dump.json", "diag/dump.json"},
        {"a b.txt", "diag/a b.txt"},
        {"../up.json", nullptr},
        {"/etc/passwd", nullptr},
        {"sub\\x", nullptr},
        {"..", nullptr},
        {".", nullptr},
        {"", nullptr},
        {"q\"uote", nullptr},
        {"tab\there", nullptr},
    };
    debug_diagnostics_set_dir("diag");
    for (const Case& c : cases) {
        char out[64] = "untouched";
        EXPECT_EQ(debug_diagnostics_file_path(c.name, out, sizeof out), c.path ? 1 : 0) << c.name;
        EXPECT_STREQ(out, c.path ? c.path : "untouched") << c.name;
    }
    char small[8];
    EXPECT_EQ(debug_diagnostics_file_path("long_name.json", small, sizeof small), 0);
    EXPECT_TRUE(std::filesystem::is_directory("diag")) << "made when a file is asked for";
    debug_diagnostics_set_dir(nullptr);
    char out[4096];
    ASSERT_EQ(debug_diagnostics_file_path("dump.json", out, sizeof out), 1);
    EXPECT_EQ(std::string(out), platform::executable_dir() + "/diagnostics/dump.json");
}

// Random bytes, and known requests with bytes flipped, cut, repeated or spliced in.
TEST(DebugRequest, FuzzedRequestsAreReadSafely) {
    const std::vector<std::string> seeds = {
        R"({"cmd":"press","buttons":65534,"frames":3,"id":9})",
        R"({"cmd":"ping"})",
        R"({"id":"12","cmd":"frame_fingerprint","count":"0x10","frame_lo":-1})",
        R"({"addr":"0x80010000","len":4096,"path":"x.json"})",
        "gpu_state   \r",
        R"({"cmd":)",
        R"("""""":::::    "id")",
    };
    const char* keys[] = {"cmd", "id", "buttons", "frames", "addr", "path", "", "\""};
    std::mt19937 rng(0xC0FFEE);
    for (int round = 0; round < 20000; ++round) {
        std::string data;
        if (round % 4 == 0) {
            data.resize(rng() % 300);
            for (char& c : data)
                c = char(rng() % 256);
        } else {
            data = seeds[rng() % seeds.size()];
            for (int m = int(rng() % 6); m > 0; --m) {
                const size_t at = data.empty() ? 0 : rng() % data.size();
                switch (rng() % 5) {
                case 0:
                    if (!data.empty()) data[at] = char(rng() % 256);
                    break;
                case 1:
                    data.resize(at);
                    break;
                case 2:
                    data.insert(at, std::string(1 + rng() % 8, "\":, 0x-1\"{}"[rng() % 11]));
                    break;
                case 3:
                    data += data.substr(at);
                    break;
                default:
                    data.insert(at, seeds[rng() % seeds.size()]);
                    break;
                }
            }
        }
        if (round % 97 == 0) data.append(DEBUG_REQUEST_MAX, ' ');
        if (rng() % 2) data.push_back('\n');
        std::vector<char> line(DEBUG_REQUEST_MAX + 1);
        if (debug_request_cut_line(data.data(), data.size(), line.data()) != DEBUG_LINE_COMPLETE)
            continue;
        ASSERT_LE(std::strlen(line.data()), size_t(DEBUG_REQUEST_MAX));
        char name[DEBUG_COMMAND_NAME_MAX + 1];
        debug_request_command_name(line.data(), name);
        ASSERT_LE(std::strlen(name), size_t(DEBUG_COMMAND_NAME_MAX));
        debug_request_id(line.data());
        debug_request_is_io_ping(line.data());
        for (const char* key : keys) {
            char value[32];
            if (json_get_str(line.data(), key, value, int(rng() % 32) + 1)) {
                ASSERT_LT(std::strlen(value), sizeof value);
            }
            json_get_int(line.data(), key, -1);
        }
    }
}

} // namespace
