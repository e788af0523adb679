// Context creation, entry points, the fallback without a display, the scale chosen at init, the
// wide-target cache and shutdown.
#include "gl_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

using ::testing::HasSubstr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// The GL driver the run is meant to use: Mesa's llvmpipe unless the environment picks another.
std::string expected_driver() {
    const char* d = std::getenv("GALLIUM_DRIVER");
    return d && *d ? d : "llvmpipe";
}

TEST_F(GlTest, InitReportsContextAndReadyLineOnTheSoftwareDriver) {
    CaptureStdout();
    int ok = gl_renderer_init_context(window_);
    std::string out = GetCapturedStdout();
    ASSERT_EQ(ok, 1) << out;
    EXPECT_THAT(out, HasSubstr("corvane: OpenGL context created ("));
    EXPECT_THAT(out, HasSubstr("corvane: GL GPU pipeline ready (internal scale 1x, mask-bit "
                               "stencil, texture window, GPU copy/upload)\n"));
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    ASSERT_NE(renderer, nullptr);
    EXPECT_THAT(std::string(renderer), HasSubstr(expected_driver()));
    EXPECT_EQ(gl_renderer_ready(), 1);
}

TEST_F(GlTest, DualRasterModeIsNamedInTheReadyLine) {
    gl_renderer_set_cpu_auth_dual(1);
    GL_BACKEND.set_scale(2);
    CaptureStdout();
    ASSERT_EQ(gl_renderer_init_context(window_), 1);
    EXPECT_THAT(GetCapturedStdout(),
                HasSubstr("corvane: GL GPU pipeline ready (dual-raster, internal scale 2x, "
                          "SW@1x authority, no FBO readback)\n"));
}

// A scale asked for after init does not touch the pipeline built at init.
TEST_F(GlTest, ScaleIsFixedForTheLifeOfTheContext) {
    ASSERT_TRUE(start_gl(2));
    GL_BACKEND.set_scale(3);
    EXPECT_EQ(GL_BACKEND.scale(), 2);
    GLint w = 0;
    glBindTexture(GL_TEXTURE_2D, glr::s_hr_tex);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(w, 2048);
    // The software twin always runs at 1x under GL.
    EXPECT_EQ(sw_renderer_scale(), 1);
}

// A driver that lacks only the timer queries is fine; one that lacks a required entry point is
// not, and the process stays on the software path.
const char* s_hidden = nullptr;
void* filtered_lookup(const char* name) {
    if (s_hidden && std::strncmp(name, s_hidden, std::strlen(s_hidden)) == 0) return nullptr;
    return SDL_GL_GetProcAddress(name);
}

TEST_F(GlTest, EntryPointsRequiredAndOptional) {
    struct Case {
        const char* hidden;
        int expect;
    } cases[] = {{"glQueryCounter", 1},
                 {"glGenQueries", 1},
                 {"glGetQueryObject", 1},
                 {"glWaitSync", 0},
                 {"glBlitFramebuffer", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hidden);
        s_hidden = c.hidden;
        gl_renderer_set_proc_lookup(filtered_lookup);
        CaptureStdout();
        int ok = gl_renderer_init_context(window_);
        std::string out = GetCapturedStdout();
        EXPECT_EQ(ok, c.expect);
        EXPECT_EQ(gl_renderer_ready(), c.expect);
        if (!c.expect) {
            EXPECT_THAT(out, HasSubstr("corvane: GL pipeline init failed \xE2\x80\x94 falling back "
                                       "to software renderer\n"));
        }
        gl_renderer_shutdown();
    }
    s_hidden = nullptr;
}

// A fifth framebuffer key while four wide targets exist gets none and leaves the four alone.
TEST_F(GlTest, WideTargetCacheHoldsFourKeys) {
    ASSERT_TRUE(start_gl());
    GL_BACKEND.wide_configure(424, 52);
    GLuint fbos[4];
    for (int i = 0; i < 4; ++i) {
        fbos[i] = glr::wide_fbo_for(i * 320);
        EXPECT_NE(fbos[i], 0u);
    }
    EXPECT_EQ(glr::wide_fbo_for(4 * 320), 0u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(glr::wide_fbo_for(i * 320), fbos[i]);
    // Only a width change empties the cache.
    GL_BACKEND.wide_configure(424, 60);
    EXPECT_EQ(glr::wide_fbo_find(0), fbos[0]);
    GL_BACKEND.wide_configure(432, 56);
    EXPECT_EQ(glr::wide_fbo_find(0), 0u);
    GL_BACKEND.wide_configure(0, 0);
}

// A wide target the driver cannot complete (here: wider than any texture may be) is deleted and
// leaves its slot free for the next key.
TEST_F(GlTest, IncompleteWideTargetFreesItsSlot) {
    ASSERT_TRUE(start_gl());
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    GL_BACKEND.wide_configure(max_size + 64, 32);
    CaptureStdout();
    EXPECT_EQ(glr::wide_fbo_for(0), 0u);
    EXPECT_THAT(GetCapturedStdout(), HasSubstr("corvane: GL FBO incomplete (0x"));
    for (int i = 0; i < glr::kWideSlots; ++i) {
        EXPECT_EQ(glr::s_wide_fbo[i], 0u);
        EXPECT_EQ(glr::s_wide_base[i], -1);
    }
    while (glGetError() != GL_NO_ERROR) {
    }
    GL_BACKEND.wide_configure(424, 52);
    EXPECT_NE(glr::wide_fbo_for(0), 0u);
    GL_BACKEND.wide_configure(0, 0);
}

// Shutdown leaves the final GL picture in the software VRAM; in dual-raster mode the software
// rasterizer already drew it and nothing is read back.
TEST_F(GlTest, ShutdownReadsTheFinalPictureBack) {
    for (int dual : {0, 1}) {
        SCOPED_TRACE(dual);
        gl_renderer_set_cpu_auth_dual(dual);
        ASSERT_TRUE(start_gl());
        reset_gpu_on_gl();
        gp0({0x0200FF00, 0x00100010, 0x00080020}); // fill 32x8 at (16, 16), green
        gl_renderer_shutdown();
        EXPECT_EQ(vram[20 * 1024 + 20], 0x03E0);
        GlRendererCounts counts;
        gl_renderer_counts(&counts);
        EXPECT_EQ(counts.readbacks, dual ? 0u : 1u);
    }
}

// Without a display SDL's dummy driver makes no GL context: init reports why, falls back, and
// the GL table keeps drawing through the software rasterizer. Runs in a child process, which
// has SDL's video to itself.
int no_display_child() {
    auto fail = [](const char* what) {
        std::fprintf(stderr, "no-display check failed: %s\n", what);
        std::fflush(stderr);
        _exit(1);
    };
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    unsetenv("DISPLAY");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) fail("SDL video");
    SDL_Window* window = SDL_CreateWindow("no gl", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
    if (!window) fail("window");
    CaptureStdout();
    int ok = gl_renderer_init_context(window);
    std::string out = GetCapturedStdout();
    if (ok != 0 || gl_renderer_ready() != 0) fail("init reported success");
    if (out.find("corvane: GL context creation failed (") == std::string::npos)
        fail("no context failure line");
    if (out.find("corvane: GL pipeline init failed \xE2\x80\x94 falling back to software "
                 "renderer\n") == std::string::npos)
        fail("no fallback line");
    gr_set_backend_table(&GL_BACKEND);
    gpu_init();
    gpu_write_gp0(0x020000FF); // fill 16x4 at (32, 8), red
    gpu_write_gp0(0x00080020);
    gpu_write_gp0(0x00040010);
    if (gpu_vram_peek(40, 10) != 0x001F || gr_vram_read(40, 10) != 0x001F) fail("software drawing");
    std::fprintf(stderr, "no-display fallback ok\n");
    std::fflush(stderr);
    _exit(0);
}

TEST(GlNoDisplayDeathTest, InitFailsAndDrawingStaysOnSoftware) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(no_display_child(), ::testing::ExitedWithCode(0), "no-display fallback ok");
}

// The GPU had started on the software table: choosing the GL table later hands it the VRAM and
// the drawing area, mask bits and texture window in force.
TEST_F(GlTest, SelectingGlAfterTheGpuStartedHandsOverVramAndState) {
    gp0({0xE3000000 | (10 << 10) | 10, 0xE4000000 | (60 << 10) | 60}); // area (10,10)-(60,60)
    gp0({0xE6000002});                                                 // check mask
    gp0({0xE2000000 | 3 | 3 << 5});                                    // texture window masks
    vram[30 * 1024 + 30] = 0x8000;                                     // a protected pixel
    gr_set_backend_table(&GL_BACKEND);
    ASSERT_EQ(gl_renderer_init_context(window_), 1);
    EXPECT_EQ(glr::s_vram, vram);
    EXPECT_EQ(glr::s_d.area_x1, 10);
    EXPECT_EQ(glr::s_d.area_y2, 60);
    EXPECT_EQ(glr::s_d.mask_check, 1);
    EXPECT_EQ(glr::s_d.tw_mask_x, 3);
    EXPECT_EQ(glr::s_d.tw_mask_y, 3);
    gp0({0x600000FF, 0x00000000, 0x01000100}); // opaque red rect 256x256 at (0, 0)
    std::vector<uint16_t> v = synced_vram();
    EXPECT_EQ(v[5 * 1024 + 5], 0);        // outside the drawing area
    EXPECT_EQ(v[20 * 1024 + 20], 0x1F);   // inside
    EXPECT_EQ(v[30 * 1024 + 30], 0x8000); // kept by the mask check
}

} // namespace
