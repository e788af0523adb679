// The presentation paths draw the expected window: each picture is compared with one worked out
// here from the VRAM words or CPU pixels put in, the aspect box and the on-screen image layout.
#include "present_fixture.h"

#include <cstring>

namespace {

// A VRAM word that differs in every channel from its neighbours.
uint16_t pattern(int x, int y) {
    return uint16_t((x * 7 + y * 3) & 31) | uint16_t(((x >> 3) + y) & 31) << 5 |
           uint16_t(((y >> 2) ^ x) & 31) << 10;
}

// Window pixels outside [x0, x1) x [y0, y1) (from the top) that are not `outside`, and inside
// that differ from expect(x - x0, y - y0).
template <typename Fn>
int mismatches(const std::vector<uint32_t>& pic, int W, int H, int x0, int y0, int x1, int y1,
               uint32_t outside, Fn expect) {
    int bad = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool in = x >= x0 && x < x1 && y >= y0 && y < y1;
            const uint32_t want = in ? expect(x - x0, y - y0) : outside;
            if (pic[size_t(y) * W + x] != want && bad++ < 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex
                              << pic[size_t(y) * W + x] << " want " << want;
        }
    return bad;
}

TEST_F(PresentTest, VramRectangleFillsAMatchingWindowUpright) {
    ASSERT_TRUE(open(320, 240));
    upload(64, 32, 320, 240, pattern);
    gl_renderer_present_vram(64, 32, 320, 240, 0, 0);
    ASSERT_EQ(swaps(), 1);
    EXPECT_EQ(mismatches(picture(), 320, 240, 0, 0, 320, 240, 0,
                         [](int x, int y) { return shown(pattern(64 + x, 32 + y)); }),
              0);
}

// 400 x 240 at 4:3: a 320 x 240 box at x 40 between black bars, or the bezel in the bars.
TEST_F(PresentTest, LetterboxBarsAreBlackOrTheBezel) {
    ASSERT_TRUE(open(400, 240));
    upload(0, 0, 320, 240, pattern);
    auto picture_of = [](int x, int y) { return shown(pattern(x, y)); };
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(mismatches(picture(), 400, 240, 40, 0, 360, 240, 0, picture_of), 0);

    const uint8_t magenta[4] = {255, 0, 255, 255};
    ASSERT_EQ(gl_renderer_set_bezel(magenta, 1, 1), 1);
    EXPECT_EQ(gl_renderer_has_bezel(), 1);
    gl_renderer_invalidate_present();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(mismatches(picture(), 400, 240, 40, 0, 360, 240, 0xFF00FF, picture_of), 0);
}

TEST_F(PresentTest, FullHdWindowBoxesFourThreeAtX240WithTheBezelInTheBars) {
    ASSERT_TRUE(open(1920, 1080));
    fill(0, 0, 320, 240, 0x00F800); // green 31
    const uint8_t blue[4] = {0, 0, 255, 255};
    ASSERT_EQ(gl_renderer_set_bezel(blue, 1, 1), 1);
    gl_renderer_present_vram(0, 0, 320, 240, 1, 0);
    EXPECT_EQ(mismatches(picture(), 1920, 1080, 240, 0, 1680, 1080, 0x0000FF,
                         [](int, int) { return 0x00F800u; }),
              0);
    // A 16:9 aspect fills the window; the bezel is not drawn.
    gl_renderer_set_display_aspect(16, 9);
    gl_renderer_invalidate_present();
    gl_renderer_present_vram(0, 0, 320, 240, 1, 0);
    EXPECT_EQ(pixel(0, 0), 0x00F800u);
    EXPECT_EQ(pixel(1919, 1079), 0x00F800u);
    // Forced 4:3 boxes it again.
    gl_renderer_present_vram(0, 0, 320, 240, 1, 1);
    EXPECT_EQ(pixel(239, 540), 0x0000FFu);
    EXPECT_EQ(pixel(240, 540), 0x00F800u);
}

// When a present draws again and when it is skipped without a swap.
TEST_F(PresentTest, UnchangedVramRectangleIsSkipped) {
    ASSERT_TRUE(open(64, 48));
    struct Case {
        const char* what;
        void (*between)(PresentTest*);
        bool swaps;
    } cases[] = {
        {"nothing changed", [](PresentTest*) {}, false},
        {"a fill inside", [](PresentTest* t) { t->fill(16, 16, 16, 4, 0x0000F8); }, true},
        {"a fill beside it", [](PresentTest* t) { t->fill(512, 16, 16, 4, 0x0000F8); }, false},
        {"an upload inside",
         [](PresentTest* t) { t->upload(10, 47, 2, 1, [](int, int) { return uint16_t(7); }); },
         true},
        {"an on-screen element", [](PresentTest*) { osd_fakes().needs_present = 1; }, true},
        {"another rectangle", [](PresentTest*) { gl_renderer_present_vram(0, 0, 64, 40, 0, 0); },
         true},
    };
    osd_fakes().active = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Settle: no forced presents left, this rectangle last.
        for (int i = 0; i < 9; ++i)
            gl_renderer_present_vram(0, 0, 64, 48, 0, 0);
        osd_fakes().needs_present = 0;
        c.between(this);
        const int before = swaps();
        gl_renderer_present_vram(0, 0, 64, 48, 0, 0);
        EXPECT_EQ(swaps() - before, c.swaps ? 1 : 0);
    }
    // After an invalidation the next eight presents swap whatever changed, the ninth does not.
    gl_renderer_invalidate_present();
    uint64_t skip = 0, swap = 0, marks = 0;
    int forced = 0;
    gl_renderer_present_probe_take(&skip, &swap, &marks, &forced);
    EXPECT_EQ(forced, 8);
    const int before = swaps();
    for (int i = 0; i < 9; ++i)
        gl_renderer_present_vram(0, 0, 64, 48, 0, 0);
    EXPECT_EQ(swaps() - before, 8);
    gl_renderer_present_probe_take(&skip, &swap, &marks, &forced);
    EXPECT_EQ(skip, 1u);
    EXPECT_EQ(swap, 8u);
    EXPECT_EQ(forced, 0);
}

// A 320 x 176 frame keeps its lines' size relative to 240: 176 rows centred, 32 black above.
TEST_F(PresentTest, ShortCpuFrameIsCentredAtItsLineScale) {
    ASSERT_TRUE(open(320, 240));
    struct Case {
        int w, h, content, x0, y0, x1, y1;
    } cases[] = {
        {320, 176, 0, 0, 32, 320, 208},  // 176 of 240 lines, centred
        {320, 240, 0, 0, 0, 320, 240},   // a full frame fills the box
        {320, 240, 160, 0, 0, 160, 240}, // only the 160 leftmost columns, at the box's left
        {320, 240, 320, 0, 0, 320, 240}, // a content width of the whole frame shows all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " content " << c.content);
        std::vector<uint32_t> px(size_t(c.w) * c.h);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                px[size_t(y) * c.w + x] = 0xFF000000u | uint32_t(0x80 | (y & 0x7F)) << 16 |
                                          uint32_t(y >> 1) << 8 | uint32_t(x & 0xFF);
        const int before = swaps();
        gl_renderer_present(px.data(), c.w, c.h, 0, 0, c.content);
        ASSERT_EQ(swaps(), before + 1);
        EXPECT_EQ(mismatches(picture(), 320, 240, c.x0, c.y0, c.x1, c.y1, 0,
                             [&](int x, int y) { return px[size_t(y) * c.w + x] & 0xFFFFFF; }),
                  0);
    }
}

// Movie frames go through the chosen filter: flat areas keep their colour under every filter; at
// a whole-number scale an edge stays sharp under nearest and sharp-bilinear sampling and is
// softened by bilinear and bicubic. Other values keep the last filter.
TEST_F(PresentTest, MovieFramesUseTheChosenFilter) {
    ASSERT_TRUE(open(640, 480));
    std::vector<uint32_t> px(320 * 240);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            px[size_t(y) * 320 + x] = x < 160 ? 0xFF204060u : 0xFFC0A080u;
    struct Case {
        int filter, movie;
        bool sharp_edge;
    } cases[] = {{0, 1, true},  {1, 1, false}, {2, 1, true},
                 {3, 1, false}, {1, 0, true},  {7, 1, false}}; // 7 is ignored: bicubic stays
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "filter " << c.filter << " movie " << c.movie);
        gl_renderer_set_fmv_filter(c.filter);
        gl_renderer_present(px.data(), 320, 240, c.movie, 0, 0);
        EXPECT_EQ(pixel(100, 240), 0x204060u);
        EXPECT_EQ(pixel(540, 240), 0xC0A080u);
        // Window columns 319 and 320 show frame columns 159 and 160 at 2x.
        const bool edge = pixel(319, 240) == 0x204060u && pixel(320, 240) == 0xC0A080u;
        EXPECT_EQ(edge, c.sharp_edge) << std::hex << pixel(319, 240) << " " << pixel(320, 240);
    }
}

// Each path leaves one present record with its kind, source and viewport.
TEST_F(PresentTest, EveryPathRecordsItsPresent) {
    ASSERT_TRUE(open(400, 240));
    const uint64_t first = gl_renderer_pres_total();
    fill(0, 0, 320, 240, 0x0000F8);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    const uint32_t px[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    gl_renderer_present(px, 2, 2, 0, 0, 0);
    gl_renderer_present_blank();
    EXPECT_EQ(mismatches(picture(), 400, 240, 0, 0, 0, 0, 0, [](int, int) { return 0u; }), 0);
    ASSERT_EQ(gl_renderer_pres_total(), first + 3);
    struct Want {
        int kind;
        int16_t f[8];
    } want[] = {{GL_PRES_VRAM, {0, 0, 320, 240, 40, 0, 320, 240}},
                // Two lines of 240: two rows in the middle of the box.
                {GL_PRES_CPU, {0, 0, 2, 2, 40, 119, 320, 2}},
                {GL_PRES_BLANK, {0, 0, 0, 0, 0, 0, 400, 240}}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        uint8_t e[36];
        ASSERT_EQ(gl_renderer_pres_get(first + i, e), 1);
        EXPECT_EQ(e[8], want[i].kind);
        int16_t f[8];
        std::memcpy(f, e + 14, sizeof f);
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(f[k], want[i].f[k]) << "field " << k;
    }
    // The VRAM present also lands in the coherence ring as kind 8 over its rectangle.
    uint8_t c[16];
    ASSERT_EQ(gl_renderer_coh_get(gl_renderer_coh_total() - 1, c), 1);
    int16_t r[4];
    std::memcpy(r, c + 6, sizeof r);
    EXPECT_EQ(c[4], GL_COH_PRESENT);
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[1], 0);
    EXPECT_EQ(r[2], 319);
    EXPECT_EQ(r[3], 239);
}

// The held frame is the last window picture, shown again in its own aspect.
TEST_F(PresentTest, HeldFrameShowsTheLastPictureAgain) {
    ASSERT_TRUE(open(320, 240));
    EXPECT_EQ(gl_renderer_present_hold_last(), 0);
    upload(0, 0, 320, 240, pattern);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    const std::vector<uint32_t> shown_once = picture();
    fill(0, 0, 320, 240, 0);
    ASSERT_EQ(gl_renderer_present_hold_last(), 1);
    EXPECT_EQ(swaps(), 2);
    EXPECT_EQ(picture(), shown_once);
    // Invalidation drops it.
    gl_renderer_invalidate_present();
    EXPECT_EQ(gl_renderer_present_hold_last(), 0);
}

// A 424-wide layout with 52-pixel margins: fast mode copies the canonical columns 0-319 into
// the target at column 52 before presenting; the margins keep what was drawn there.
TEST_F(PresentTest, WideTargetIsPresentedWithTheCanonicalColumnsCopiedIn) {
    ASSERT_TRUE(open(424, 240));
    gl_renderer_set_display_aspect(424, 240);
    gl_renderer_set_wide_fast(1);
    EXPECT_EQ(gl_renderer_get_wide_fast(), 1);
    EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 0); // no wide layout
    GL_BACKEND.wide_configure(424, 52);
    EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 0); // no target keyed 0
    GL_BACKEND.wide_set_target(0);
    GL_BACKEND.wide_clear(0, 0, 240, 0x7C00); // blue 31 over the whole target
    GL_BACKEND.wide_disable_target();
    upload(0, 0, 320, 240, pattern);
    ASSERT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
    ASSERT_EQ(swaps(), 1);
    EXPECT_EQ(mismatches(picture(), 424, 240, 52, 0, 372, 240, 0x0000F8,
                         [](int x, int y) { return shown(pattern(x, y)); }),
              0);
    EXPECT_EQ(gl_renderer_present_wide_fbo(640, 0, 240, 0), 0);
    // Unchanged: skipped, still 1. A change in the target's rows draws again.
    gl_renderer_invalidate_present();
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
    const int before = swaps();
    EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
    EXPECT_EQ(swaps(), before);
    fill(512, 100, 16, 1, 0x0000F8);
    EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
    EXPECT_EQ(swaps(), before + 1);
    GL_BACKEND.wide_configure(0, 0);
    gl_renderer_set_wide_fast(0);
}

// A window 960 pixels high draws the on-screen images at 2x with a 16-pixel margin.
TEST_F(PresentTest, OnScreenImagesAreDrawnAtTheWindowScale) {
    ASSERT_TRUE(open(1280, 960));
    OsdFakes& f = osd_fakes();
    f.active = true;
    f.toast = solid(4, 3, 0xFFFF0000u);
    f.toast.pixels[0] = 0xFF00FF00u; // top-left pixel green
    f.volume = solid(3, 10, 0xFF0000FFu);
    gl_renderer_present_blank();
    // Toast: 8 x 6 at (16, 16), its top-left source pixel covering 2 x 2.
    EXPECT_EQ(pixel(15, 16), 0u);
    EXPECT_EQ(pixel(16, 16), 0x00FF00u);
    EXPECT_EQ(pixel(17, 17), 0x00FF00u);
    EXPECT_EQ(pixel(18, 16), 0xFF0000u);
    EXPECT_EQ(pixel(23, 21), 0xFF0000u);
    EXPECT_EQ(pixel(24, 21), 0u);
    EXPECT_EQ(pixel(23, 22), 0u);
    // Volume bar: 6 x 20 at x = 1280 - 16 - 6, y = (960 - 20) / 2.
    EXPECT_EQ(pixel(1257, 470), 0u);
    EXPECT_EQ(pixel(1258, 470), 0x0000FFu);
    EXPECT_EQ(pixel(1263, 489), 0x0000FFu);
    EXPECT_EQ(pixel(1264, 489), 0u);
    EXPECT_EQ(pixel(1258, 490), 0u);
    EXPECT_GE(f.present_done, 1);

    // The rewind browser, 640 x 176 half slid in: drawn height 176 * 960 / 480 = 352, top edge
    // at 960 - 176; cut at the bottom and squeezed into the 176 rows left. The savestate menu
    // covers the whole window.
    f.toast = f.volume = FakeImage{};
    f.rewind = solid(640, 176, 0xFF808080u);
    f.slide = 0.5f;
    gl_renderer_present_blank();
    EXPECT_EQ(pixel(0, 783), 0u);
    EXPECT_EQ(pixel(0, 784), 0x808080u);
    EXPECT_EQ(pixel(1279, 959), 0x808080u);
    f.menu = solid(2, 2, 0xFF102030u);
    gl_renderer_present_blank();
    EXPECT_EQ(pixel(0, 0), 0x102030u);
    EXPECT_EQ(pixel(1279, 959), 0x102030u);
}

// Removing the bezel needs no context; without one the texture name is forgotten, not deleted.
TEST_F(PresentTest, BezelWithoutAContext) {
    const uint8_t white[4] = {255, 255, 255, 255};
    EXPECT_EQ(gl_renderer_set_bezel(nullptr, 0, 0), 1);
    EXPECT_EQ(gl_renderer_set_bezel(white, 1, 1), 0);
    EXPECT_EQ(gl_renderer_has_bezel(), 0);
    ASSERT_TRUE(open(64, 48));
    ASSERT_EQ(gl_renderer_set_bezel(white, 1, 1), 1);
    const GLuint name = glr::s_bezel_tex;
    ASSERT_NE(name, 0u);
    SDL_GL_MakeCurrent(window_, nullptr);
    EXPECT_EQ(gl_renderer_set_bezel(nullptr, 0, 0), 1);
    EXPECT_EQ(gl_renderer_has_bezel(), 0);
    SDL_GL_MakeCurrent(window_, static_cast<SDL_GLContext>(glr::gl_main_context()));
    EXPECT_EQ(glIsTexture(name), GL_TRUE);
    // With the context current a replaced bezel is deleted.
    ASSERT_EQ(gl_renderer_set_bezel(white, 1, 1), 1);
    const GLuint second = glr::s_bezel_tex;
    ASSERT_EQ(gl_renderer_set_bezel(nullptr, 0, 0), 1);
    EXPECT_EQ(glIsTexture(second), GL_FALSE);
}

TEST_F(PresentTest, PathsAreQuietWithoutAContext) {
    const uint32_t px[1] = {0};
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 0);
    gl_renderer_present(px, 1, 1, 0, 0, 0);
    gl_renderer_present_blank();
    EXPECT_EQ(gl_renderer_present_hold_last(), 0);
    EXPECT_EQ(swaps(), 0);
}

} // namespace
