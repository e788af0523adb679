// The upload queue, the 24-bit movie band, the texture-page hazard, the mask-bit stencil and the
// semi-transparency passes of the GL back end.
#include "stream_builder.h"

#include <algorithm>
#include <ostream>

namespace glr {
bool operator==(const Rect& a, const Rect& b) {
    return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
}
void PrintTo(const Rect& r, std::ostream* os) {
    *os << "(" << r.x1 << "," << r.y1 << ")-(" << r.x2 << "," << r.y2 << ")";
}
} // namespace glr

namespace {

using glr::Rect;

std::vector<Rect> queued() {
    return std::vector<Rect>(glr::s_up_rects, glr::s_up_rects + glr::s_up_nrects);
}

// The native texture as GL holds it now, nothing flushed first.
std::vector<uint16_t> raw_words_now() {
    std::vector<uint16_t> words(1024 * 512);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, glr::s_raw_fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    glReadPixels(0, 0, 1024, 512, GL_RED_INTEGER, GL_UNSIGNED_SHORT, words.data());
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return words;
}

uint64_t count(uint64_t GlRendererCounts::*field) {
    GlRendererCounts c;
    gl_renderer_counts(&c);
    return c.*field;
}

TEST_F(GlTest, QueueMergesNeighboursAndSplitsWrappedTransfers) {
    struct Case {
        const char* name;
        std::vector<Rect> transfers; // x, y, w, h
        std::vector<Rect> expect;
    } cases[] = {
        {"same rows side by side", {{10, 20, 30, 5}, {40, 20, 8, 5}}, {{10, 20, 47, 24}}},
        {"same columns stacked", {{10, 20, 30, 5}, {10, 25, 30, 7}}, {{10, 20, 39, 31}}},
        {"contained", {{10, 20, 30, 5}, {12, 21, 3, 3}}, {{10, 20, 39, 24}}},
        {"containing", {{12, 21, 3, 3}, {10, 20, 30, 5}}, {{10, 20, 39, 24}}},
        {"apart", {{10, 20, 30, 5}, {10, 40, 30, 5}}, {{10, 20, 39, 24}, {10, 40, 39, 44}}},
        {"wraps both ways",
         {{1000, 500, 64, 64}},
         {{1000, 500, 1023, 511}, {0, 500, 39, 511}, {1000, 0, 1023, 51}, {0, 0, 39, 51}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        glr::up_reset();
        for (const Rect& t : c.transfers)
            glr::up_add_transfer(t.x1, t.y1, t.x2, t.y2);
        EXPECT_EQ(queued(), c.expect);
    }
    glr::up_reset();
}

// Sixteen separate rectangles and a seventeenth: the first sixteen are uploaded before it is
// queued; with no pipeline the queue collapses into one bounding rectangle instead.
TEST_F(GlTest, SeventeenthRectangleFlushesOrCollapses) {
    for (int ready : {0, 1}) {
        SCOPED_TRACE(ready);
        if (ready) {
            ASSERT_TRUE(start_gl());
            reset_gpu_on_gl();
        }
        glr::up_reset();
        for (int i = 0; i < 17; ++i)
            glr::up_add(i * 20, i * 10, i * 20 + 4, i * 10 + 3);
        if (ready) {
            EXPECT_EQ(count(&GlRendererCounts::upload_flushes), 1u);
            EXPECT_EQ(count(&GlRendererCounts::upload_rects), 16u);
            EXPECT_EQ(queued(), (std::vector<Rect>{{320, 160, 324, 163}}));
        } else {
            EXPECT_EQ(queued(), (std::vector<Rect>{{0, 0, 324, 163}}));
        }
    }
}

// A 320x240 movie frame into a 24-bit display area stays on the CPU side; a readback meanwhile
// keeps it; leaving 24-bit mode hands the band to GL as it is in VRAM.
TEST_F(GlTest, MovieFrameInTwentyFourBitModeStaysOnTheCpuSide) {
    ASSERT_TRUE(start_gl());
    reset_gpu_on_gl();
    gp1(0x06C60260); // 320 columns
    gp1(0x07040010); // 240 lines
    gp1(0x05000000);
    gp1(0x03000000);
    gp1(0x08000011); // 320 wide, 24-bit
    StreamBuilder b;
    std::vector<uint16_t> frame(320 * 240);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint16_t>(0x1234 + i * 7);
    b.transfer(0, 0, 320, 240, frame);
    gl_renderer_flush_cpu_uploads();
    gl_renderer_counts_reset();
    run_stream(b.words);
    gl_renderer_flush_cpu_uploads();
    EXPECT_EQ(count(&GlRendererCounts::upload_rects), 0u);
    EXPECT_EQ(raw_words_now()[5 * 1024 + 5], 0);

    // GL draws elsewhere, then the CPU reads: the movie pixels survive the readback.
    gp0({0x600000FF, StreamBuilder::xy(600, 300), 0x00100010});
    EXPECT_EQ(gr_vram_read(5, 5), frame[5 * 320 + 5]);
    EXPECT_EQ(gr_vram_read(605, 305), 0x001F);
    EXPECT_EQ(count(&GlRendererCounts::readbacks), 1u);

    gp1(0x08000001); // back to 15-bit
    gr_vram_write(900, 400, 0x7FFF);
    gl_renderer_flush_cpu_uploads();
    std::vector<uint16_t> raw = raw_words_now();
    EXPECT_EQ(raw[5 * 1024 + 5], frame[5 * 320 + 5]);
    EXPECT_EQ(raw[239 * 1024 + 319], frame[239 * 320 + 319]);
    EXPECT_EQ(raw[400 * 1024 + 900], 0x7FFF);
    gp1(0x08000001);
}

// CPU writes queued before 24-bit display starts reach GL; they are not dropped.
TEST_F(GlTest, EnteringTwentyFourBitModeUploadsQueuedWrites) {
    ASSERT_TRUE(start_gl());
    reset_gpu_on_gl();
    gp1(0x06C60260);
    gp1(0x07040010);
    gp1(0x08000001);
    gr_vram_write(700, 10, 0x4321);
    ASSERT_EQ(glr::s_up_nrects, 1);
    gp1(0x08000011);
    gr_vram_write(701, 10, 0x1111); // the policy sees the change here
    EXPECT_EQ(raw_words_now()[10 * 1024 + 700], 0x4321);
    gp1(0x08000001);
}

// A textured sprite that samples a page GL has just drawn into sees the drawn texels: the
// pending drawn region is packed into the native texture first, once.
TEST_F(GlTest, SamplingAFreshlyDrawnPagePacksItFirst) {
    StreamBuilder b;
    b.upload_textures();
    b.gp0(0x6000FF00); // green rect over part of the 15-bit page
    b.gp0(StreamBuilder::xy(780, 260));
    b.gp0(0x00100020);
    b.draw_mode(StreamBuilder::kPage15, 0, 2);
    b.gp0(0x65000000); // raw 64x32 sprite reading that page
    b.gp0(StreamBuilder::xy(100, 100));
    b.gp0(0x00000000);
    b.gp0(0x00200040);
    reset_gpu_on_software();
    run_stream(b.words);
    std::vector<uint16_t> ref(vram, vram + 1024 * 512);
    ASSERT_TRUE(start_gl());
    reset_gpu_on_gl();
    run_stream(b.words);
    EXPECT_EQ(count(&GlRendererCounts::packs), 1u);
    EXPECT_EQ(synced_vram(), ref);
    EXPECT_EQ(ref[(100 + 8) * 1024 + 100 + 16], 0x03E0); // the drawn green, sampled
}

// Semi-transparent sprites with mask checking off take one dual-source pass, except subtraction;
// with checking on every mode takes two passes.
TEST_F(GlTest, SemiTransparentSpritePasses) {
    ASSERT_TRUE(start_gl());
    reset_gpu_on_gl();
    StreamBuilder setup;
    setup.upload_textures();
    run_stream(setup.words);
    gl_renderer_flush_cpu_uploads();
    for (int check : {0, 1})
        for (int mode = 0; mode < 4; ++mode) {
            SCOPED_TRACE(testing::Message() << "check " << check << " mode " << mode);
            gp0({0xE6000000u | static_cast<uint32_t>(check << 1)});
            gl_renderer_flush_cpu_uploads();
            StreamBuilder b;
            b.draw_mode(StreamBuilder::kPage15, mode, 2);
            b.gp0(0x66808080);
            b.gp0(StreamBuilder::xy(10, 10));
            b.gp0(0x00000000);
            b.gp0(0x00200020);
            gl_renderer_counts_reset();
            run_stream(b.words);
            // Each semi-transparent triangle is drawn at once: two per sprite.
            uint64_t passes = (check || mode == 2) ? 2u : 1u;
            EXPECT_EQ(count(&GlRendererCounts::draw_calls), 2 * passes);
        }
}

// Texels with bit 15 drawn without set-mask leave the stencil stale; turning mask checking on
// rebuilds it from the colour target's mask bits, so those pixels are protected.
TEST_F(GlTest, MaskCheckRebuildsTheStencilFromTexelMaskBits) {
    ASSERT_TRUE(start_gl());
    reset_gpu_on_gl();
    StreamBuilder b;
    b.upload_textures();
    b.mask(0, 0);
    b.draw_mode(StreamBuilder::kPage15, 1, 2);
    b.gp0(0x67000000); // semi-transparent raw sprite over the rows with bit 15 (v 40-47)
    b.gp0(StreamBuilder::xy(200, 200));
    b.gp0(static_cast<uint32_t>(36 << 8 | 8));
    b.gp0(0x00100020);
    run_stream(b.words);
    EXPECT_EQ(glr::s_stencil_valid, 1);
    StreamBuilder c;
    c.mask(0, 1);
    c.gp0(0x600000FF); // opaque red over the whole sprite
    c.gp0(StreamBuilder::xy(200, 200));
    c.gp0(0x00100020);
    run_stream(c.words);
    EXPECT_EQ(glr::s_stencil_valid, 0);
    std::vector<uint16_t> v = synced_vram();
    // Row 200 samples v 36 (no bit 15): red. Row 206 samples v 42 (bit 15): the sprite stays,
    // the texel's own mask bit with it.
    EXPECT_EQ(v[200 * 1024 + 210], 0x001F);
    uint16_t kept = v[206 * 1024 + 210];
    EXPECT_NE(kept & 0x7FFF, 0x001F);
    EXPECT_EQ(kept & 0x8000, 0x8000);
}

} // namespace
