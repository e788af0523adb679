// Screenshot and GPU-capture commands against golden replies over a fresh GPU on the software
// renderer; the pictures they write are read back with Python's zlib and compared with the
// pixels the presenter is built from.
#include "debug/debug_cpu.h"
#include "trace/diagnostics_files.h"
#include "debug/frame_capture.h"
#include "gpu/gpu.h"
#include "gpu/gr_backend.h"
#include "tests/debug/child_process.h"
#include "tests/debug/command_golden.h"
#include "tests/debug/command_state_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Sends screenshot and GPU-capture requests and checks both the JSON reply and the files written.
// Each test gets its own temporary directory, set as the diagnostics directory, and a GPU put back
// to its start state. Where a picture is expected, the test builds the same pixels as raw RGB,
// writes them beside the PNG and lets a Python script compare the two. The display ring is filled
// by recording a frame, so capture must be started and the frame number set before recording.
class ScreenshotCommands : public DebugCommandState {
  protected:
    void SetUp() override {
        DebugCommandState::SetUp();
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/shot_cmds_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        debug_diagnostics_set_dir(dir_.c_str());
        gr_set_backend_table(nullptr);
        gpu_init();
        gr_set_scale(1);
        debug_frame_capture_reset();
    }
    // Scale, GPU, capture and diagnostics directory are global, so they are put back for whichever
    // test runs next. The directory setting is cleared before the files are removed, so that it
    // does not go on naming a deleted path.
    void TearDown() override {
        gr_set_scale(1);
        gpu_init();
        debug_frame_capture_reset();
        debug_diagnostics_set_dir(nullptr);
        std::filesystem::remove_all(dir_);
        DebugCommandState::TearDown();
    }
    // A 320 x 240 15-bit display at (0, 0) showing two filled rectangles.
    static void show_picture() {
        gpu_write_gp1(0x03000000u); // display on
        gpu_write_gp1(0x08000001u); // 320 wide, 240 lines
        // Horizontal range in GPU clock ticks: 0xC60 - 0x260 is 2560, and at 8 ticks a pixel in
        // this mode that gives 320 pixels.
        gpu_write_gp1(0x06000000u | 0x260u | (0xC60u << 12));
        // Vertical range: 256 - 16 gives 240 lines.
        gpu_write_gp1(0x07000000u | 16u | (256u << 10));
        gpu_write_gp1(0x05000000u); // display start (0, 0)
        // Two fill commands of three words: colour as blue, green, red from the high byte down,
        // then y and x, then height and width. The first paints 320 x 240 red, the second a blue
        // block over x 32 to 95 and y 20 to 59. Fills work in steps of 16 pixels across, so 32 and
        // 64 come out exact.
        for (uint32_t w : {0x02000000u | 0x0000F8u, 0x00000000u, (240u << 16) | 320u,
                           0x02000000u | 0xF80000u, (20u << 16) | 32u, (40u << 16) | 64u})
            gpu_write_gp0(w);
    }
    // Requests carry the plain name and the program adds the directory; the test uses this to find
    // the same file.
    std::string file(const char* name) const { return dir_ + "/" + name; }
    std::string dir_;
};

// The id 6 must match the requests, and the text is inserted unescaped.
std::string screenshot_error(const char* text) {
    return std::string(R"({"id":6,"ok":false,"error":")") + text + "\"}";
}

TEST_F(ScreenshotCommands, FreshMachineAndRefusalsGoldenReplies) {
    const std::string plain = screenshot_error("path must be a plain file name");
    // The GPU starts with its display off, so the three screenshot commands refuse. Names with a
    // slash, a drive colon or just ".." are refused, and for display_ring_aux this comes before
    // the lookup, since frame 3 is not in the empty ring either. A frame dump with count 0 is a
    // valid request with no entries.
    expect_golden({
        {R"({"id":6,"cmd":"screenshot_file"})", screenshot_error("display disabled").c_str()},
        {R"({"id":6,"cmd":"screenshot"})", screenshot_error("display disabled").c_str()},
        {R"({"id":6,"cmd":"screenshot_hires"})", screenshot_error("display disabled").c_str()},
        {R"({"id":6,"cmd":"display_ring_stats"})",
         R"({"id":6,"ok":true,"capacity":64,"valid":0,"oldest_frame":0,"newest_frame":0})"},
        {R"({"id":6,"cmd":"display_ring_get","path":"a.png"})",
         screenshot_error("missing frame").c_str()},
        {R"({"id":6,"cmd":"display_ring_get","frame":3})",
         screenshot_error("missing path").c_str()},
        {R"({"id":6,"cmd":"display_ring_aux","frame":3,"path":"a/b.raw"})", plain.c_str()},
        {R"({"id":6,"cmd":"dump_buffer","path":"../x.png"})", plain.c_str()},
        {R"({"id":6,"cmd":"dump_buffer","path":"C:x.png"})", plain.c_str()},
        {R"({"id":6,"cmd":"dump_buffer","path":".."})", plain.c_str()},
        {R"({"id":6,"cmd":"wide_full"})",
         screenshot_error("no wide surface (SW backend? native-wide engaged?)").c_str()},
        {R"({"id":6,"cmd":"wide_shot"})",
         screenshot_error("native-wide not engaged (extra=0; need a wide game frame)").c_str()},
        {R"({"id":6,"cmd":"gpu_opcodes"})", R"({"id":6,"ok":true,"opcodes":{}})"},
        {R"({"id":6,"cmd":"gpu_frame_dump"})", screenshot_error("missing frame").c_str()},
        {R"({"id":6,"cmd":"gpu_frame_dump","frame":5,"count":0})",
         R"({"id":6,"ok":true,"frame":5,"count":0,"max_words":12,"entries":[]})"},
        {R"({"id":6,"cmd":"a0_history"})", R"({"id":6,"ok":true,"count":0,"uploads":[]})"},
        {R"({"id":6,"cmd":"c0_history"})", R"({"id":6,"ok":true,"count":0,"reads":[]})"},
        {R"({"id":6,"cmd":"get_quads"})", R"({"id":6,"ok":true,"count":0,"quads":[]})"},
        {R"({"id":6,"cmd":"capture_quads"})", R"({"id":6,"ok":true})"},
    });
    // This looks in the working directory, which the check of the temporary directory would not
    // cover.
    EXPECT_FALSE(std::filesystem::exists("x.png"));
    EXPECT_TRUE(std::filesystem::is_empty(dir_)) << "a refused command writes nothing";
}

TEST_F(ScreenshotCommands, PicturesEqualTheirSourcesAndDisplayRingFrames) {
    // At scale 3 the hi-res picture is 960 x 720, while the plain screenshot stays at 320 x 240.
    gr_set_scale(3);
    show_picture();
    GPUDisplayInfo d{};
    gpu_get_display_info(&d);
    ASSERT_EQ(d.width, 320);
    ASSERT_EQ(d.height, 240);
    ASSERT_EQ(d.disabled, 0);
    // Without a path, dump_buffer picks its own file name. The opcode count is 2 although six
    // words were sent, because the words after a command are its arguments.
    expect_golden({
        {R"({"id":6,"cmd":"screenshot_hires","path":"h.png"})",
         R"({"id":6,"ok":true,"path":"h.png","width":960,"height":720,"scale":3})"},
        {R"({"id":6,"cmd":"screenshot","path":"n.png"})",
         R"({"id":6,"ok":true,"path":"n.png","width":320,"height":240})"},
        {R"({"id":6,"cmd":"dump_buffer","y":0})",
         R"({"id":6,"ok":true,"path":"psx_buffer.png","y":0})"},
        {R"({"id":6,"cmd":"gpu_opcodes"})", R"({"id":6,"ok":true,"opcodes":{"0x02":2}})"},
    });
    // The hi-res picture holds exactly what the presenter is given at this scale.
    std::vector<uint32_t> argb(960 * 720);
    // The pitch is in bytes: 960 pixels of 4 bytes.
    ASSERT_GT(gr_render_display_hires(argb.data(), 960 * 4, 0, 0, 320, 240), 0);
    std::string raw;
    // The alpha byte is dropped and the rest stored as red, green, blue, the order the PNG is
    // compared in.
    for (uint32_t p : argb)
        raw += {char(p >> 16), char(p >> 8), char(p)};
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // script opens it.
    std::ofstream(file("h.raw"), std::ios::binary) << raw;
    // A row is one filter byte and 960 x 3 colour bytes, 2881 in all, so 720 rows make 2074320.
    // That is 31 blocks of 65535 bytes and a last one of 42735; the 1 after the slash marks the
    // final block.
    EXPECT_EQ(run_command(CORVANE_PYTHON " " CORVANE_SOURCE_DIR "/tests/debug/check_png.py " +
                          file("h.png") + " " + file("h.raw")),
              "ok 960x720 blocks=65535/0,65535/0,65535/0,65535/0,65535/0,65535/0,65535/0,"
              "65535/0,65535/0,65535/0,65535/0,65535/0,65535/0,65535/0,65535/0,65535/0,65535/0,"
              "65535/0,65535/0,65535/0,65535/0,65535/0,65535/0,65535/0,65535/0,65535/0,65535/0,"
              "65535/0,65535/0,65535/0,65535/0,42735/1\n");
    // The native picture: red everywhere but the blue rectangle (documented 5-bit to 8-bit
    // expansion: the colour's top five bits, the low three 0 when the register asks no dither).
    std::string native;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            // These bounds repeat the second fill in show_picture and must change with it.
            const bool blue = x >= 32 && x < 96 && y >= 20 && y < 60;
            std::vector<uint8_t> px =
                blue ? std::vector<uint8_t>{0, 0, 0xF8} : std::vector<uint8_t>{0xF8, 0, 0};
            native.append(px.begin(), px.end());
        }
    std::ofstream(file("n.raw"), std::ios::binary) << native;
    // Here 240 rows of 961 bytes make 230640, which is three full blocks and 34035.
    EXPECT_EQ(run_command(CORVANE_PYTHON " " CORVANE_SOURCE_DIR "/tests/debug/check_png.py " +
                          file("n.png") + " " + file("n.raw")),
              "ok 320x240 blocks=65535/0,65535/0,65535/0,34035/1\n");
    // A frame the capture keeps in the display ring comes back as its picture and VRAM.
    CPUState cpu{};
    // The CPU state is a local, so the pointer is taken back right after the recording.
    debug_server_set_cpu(&cpu);
    debug_frame_capture_start();
    psx_set_frame_count(70);
    debug_server_record_frame();
    debug_server_set_cpu(nullptr);
    // One frame was recorded, so 70 is both oldest and newest, and a request for frame 6 is
    // refused. 524288 words are the whole 1024 x 512 VRAM.
    expect_golden({
        {R"({"id":6,"cmd":"display_ring_stats"})",
         R"({"id":6,"ok":true,"capacity":64,"valid":1,"oldest_frame":70,"newest_frame":70})"},
        {R"({"id":6,"cmd":"display_ring_get","frame":6,"path":"r.png"})",
         screenshot_error("frame not in display ring").c_str()},
        {R"({"id":6,"cmd":"display_ring_get","frame":70,"path":"r.png"})",
         R"({"id":6,"ok":true,"frame":70,"path":"r.png","width":320,"height":240})"},
        {R"({"id":6,"cmd":"display_ring_aux","frame":70,"path":"r.raw"})",
         R"({"id":6,"ok":true,"frame":70,"path":"r.raw","vram_words":524288})"},
    });
    // The ring picture is compared with the same native pixels, so it is kept at 320 x 240 even
    // though the scale is still 3.
    EXPECT_EQ(run_command(CORVANE_PYTHON " " CORVANE_SOURCE_DIR "/tests/debug/check_png.py " +
                          file("r.png") + " " + file("n.raw")),
              "ok 320x240 blocks=65535/0,65535/0,65535/0,34035/1\n");
    std::ifstream in(file("r.raw"), std::ios::binary);
    // The extra parentheses stop the compiler from reading this as a function declaration.
    const std::string vram((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(vram.size(), 1048576u);
    EXPECT_EQ(uint8_t(vram[0]), 0x1F) << "red 0x001F, little-endian";
    // Pixel (32, 20) is the blue block's first corner: 20 rows of 1024 words plus 32, times two
    // bytes, plus one for the high byte.
    EXPECT_EQ(uint8_t(vram[(20 * 1024 + 32) * 2 + 1]), 0x7C) << "blue 0x7C00";
}

} // namespace
