// Word-stream files under tests/gpu/streams rendered by the GPU word tool; the displayed area and
// the whole VRAM are compared with the committed pictures under tests/gpu/golden.
#include "tests/support/golden_image.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

const fs::path kSource = fs::path(CORVANE_SOURCE_DIR) / "tests/gpu";

struct Golden {
    const char* stream;
    const char* options; // for the word tool; "" for none
    const char* name;    // of the pictures
};

class GpuGoldenTest : public ::testing::TestWithParam<Golden> {};

TEST_P(GpuGoldenTest, StreamMatchesTheCommittedPictures) {
    const std::string stream = GetParam().stream, name = GetParam().name;
    std::string pattern = (fs::temp_directory_path() / "corvane-gpu-words-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path dir(pattern);
    const fs::path vram_png = dir / "vram.png", display_png = dir / "display.png";
    const std::string command = std::string(CORVANE_GPU_WORDS_TOOL) + " " + GetParam().options +
                                " '" + (kSource / "streams" / (stream + ".txt")).string() + "' '" +
                                vram_png.string() + "' '" + display_png.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    ASSERT_TRUE(load_png_rgb(display_png, &rgb, &w, &h));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    expect_matches_golden(kSource / "golden", name, rgb, w, h);
    ASSERT_TRUE(load_png_rgb(vram_png, &rgb, &w, &h));
    expect_matches_golden(kSource / "golden", name + ".vram", rgb, w, h);
    fs::remove_all(dir);
}

// The same streams with the widescreen layer on: 16:9 projection widescreen squashing fixed
// sprites, and native-wide with the HUD shifted to the corners.
INSTANTIATE_TEST_SUITE_P(
    Streams, GpuGoldenTest,
    ::testing::Values(Golden{"triangles", "", "triangles"}, Golden{"textured", "", "textured"},
                      Golden{"rects_lines", "", "rects_lines"},
                      Golden{"fill_copy_semi", "", "fill_copy_semi"},
                      Golden{"rects_lines", "--ws 16:9:1:1:0", "rects_lines.ws1"},
                      Golden{"rects_lines", "--ws 16:9:2:0:1", "rects_lines.ws2"},
                      Golden{"textured", "--ws 16:9:1:1:0", "textured.ws1"}),
    [](const ::testing::TestParamInfo<Golden>& info) {
        std::string n = info.param.name;
        for (char& c : n)
            if (c == '.') c = '_';
        return n;
    });

// A malformed stream is refused with its line number and nothing is written.
TEST(GpuWordsToolTest, RejectsABadLine) {
    std::string pattern = (fs::temp_directory_path() / "corvane-gpu-words-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path dir(pattern);
    {
        FILE* f = std::fopen((dir / "bad.txt").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("E1000000\ngp1 03000000\nnot-a-word\n", f);
        std::fclose(f);
    }
    const std::string command = std::string(CORVANE_GPU_WORDS_TOOL) + " '" +
                                (dir / "bad.txt").string() + "' '" + (dir / "v.png").string() +
                                "' 2>'" + (dir / "err.txt").string() + "'";
    EXPECT_NE(std::system(command.c_str()), 0);
    EXPECT_FALSE(fs::exists(dir / "v.png"));
    EXPECT_NE(read_file_bytes(dir / "err.txt").find("bad.txt:3:"), std::string::npos);
    fs::remove_all(dir);
}

// A word the GPU would stop the whole run on is the file's fault: the tool names its file and
// line, exits with status 1 and writes no picture. The runtime's own stop stays for the guest.
TEST(GpuWordsToolTest, RejectsAnUnknownCommandWithItsLine) {
    std::string pattern = (fs::temp_directory_path() / "corvane-gpu-words-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path dir(pattern);
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"E1000000\n# a comment\ngp1 20000000\n", "bad.txt:3: unknown GP1 command 0x20"},
        {"gp1 09000001\n", "bad.txt:1: unknown GP1 command 0x09"},
        {"02000000\n00000000\n00010001\nF0000000\n", "bad.txt:4: unknown GP0 command 0xF0"},
    };
    for (const Case& c : cases) {
        {
            FILE* f = std::fopen((dir / "bad.txt").c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fputs(c.text, f);
            std::fclose(f);
        }
        const std::string command = std::string(CORVANE_GPU_WORDS_TOOL) + " '" +
                                    (dir / "bad.txt").string() + "' '" + (dir / "v.png").string() +
                                    "' 2>'" + (dir / "err.txt").string() + "'";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << c.text;
        EXPECT_EQ(WEXITSTATUS(status), 1) << c.text;
        EXPECT_FALSE(fs::exists(dir / "v.png")) << c.text;
        const std::string err = read_file_bytes(dir / "err.txt");
        EXPECT_NE(err.find(c.expected), std::string::npos) << err;
    }
    fs::remove_all(dir);
}

} // namespace
