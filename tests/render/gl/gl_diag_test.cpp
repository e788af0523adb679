// The OpenGL diagnostics: what lands in the coherence ring for each kind of VRAM work, the ring
// bounds, the readers of the GL VRAM (peek, full diff against the software VRAM), the records and
// the ablation switch.
#include "present_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// One decoded record. VRAM work logs inclusive corners: a copy 5 wide from x 4 has x2 = 4 + 5 - 1
// = 8.
struct Coh {
    int kind, x1, y1, x2, y2;
    uint32_t frame;
};

// Bytes 0-3 hold the frame, byte 4 the kind, and four signed 16-bit corners start at byte 6.
// memcpy avoids misaligned wide reads from the byte array.
Coh coh_entry(uint64_t index) {
    uint8_t e[16];
    EXPECT_EQ(gl_renderer_coh_get(index, e), 1) << index;
    int16_t r[4];
    std::memcpy(r, e + 6, sizeof r);
    uint32_t frame;
    std::memcpy(&frame, e, 4);
    return {e[4], r[0], r[1], r[2], r[3], frame};
}

// Indexes run on from the last reset and are not ring slots, so a total read before some work is
// the index of that work's first record.
std::vector<Coh> coh_since(uint64_t first) {
    std::vector<Coh> out;
    for (uint64_t i = first; i < gl_renderer_coh_total(); ++i)
        out.push_back(coh_entry(i));
    return out;
}

// Ignores order, surplus records and the frame; expected entries carry frame 0 just to fill the
// field.
bool has(const std::vector<Coh>& v, Coh want) {
    for (const Coh& c : v)
        if (c.kind == want.kind && c.x1 == want.x1 && c.y1 == want.y1 && c.x2 == want.x2 &&
            c.y2 == want.y2)
            return true;
    return false;
}

class GlDiagTest : public PresentTest {};

TEST_F(GlDiagTest, CoherenceRingHoldsTheNewest65536Entries) {
    glr::diag_reset();
    EXPECT_EQ(gl_renderer_coh_total(), 0u);
    uint8_t e[16];
    EXPECT_EQ(gl_renderer_coh_get(0, e), 0);
    // The rectangle encodes the index: 4464 gives x1 = 4464 - 4 * 1024 = 368 and y1 = 4, hence y2
    // = 5. Splitting it keeps both parts within 16 signed bits, which 69,999 would not fit.
    for (int i = 0; i < 70000; ++i)
        glr::coh_log(GL_COH_FILL, i & 1023, i >> 10, i & 1023, (i >> 10) + 1);
    EXPECT_EQ(gl_renderer_coh_total(), 70000u);
    EXPECT_EQ(gl_renderer_coh_get(0, e), 0);
    EXPECT_EQ(gl_renderer_coh_get(4463, e), 0);
    // 70,000 - 65,536 = 4,464: the oldest entry still held.
    for (uint64_t i : {4464ull, 4465ull, 69999ull}) {
        Coh c = coh_entry(i);
        EXPECT_EQ(c.kind, GL_COH_FILL);
        EXPECT_EQ(c.x1, int(i & 1023));
        EXPECT_EQ(c.y2, int(i >> 10) + 1);
    }
    EXPECT_EQ(gl_renderer_coh_get(70000, e), 0);
    uint8_t p[36];
    glr::diag_reset();
    // The present ring is shorter: after 4,100 records index 3 is gone and 4 remains, so it holds
    // 4,096. The loop counter comes back as the 16-bit value at byte 14.
    for (int i = 0; i < 4100; ++i)
        glr::pres_record(GL_PRES_BLANK, i, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(gl_renderer_pres_total(), 4100u);
    EXPECT_EQ(gl_renderer_pres_get(3, p), 0);
    ASSERT_EQ(gl_renderer_pres_get(4, p), 1);
    int16_t sx;
    std::memcpy(&sx, p + 14, 2);
    EXPECT_EQ(sx, 4);
}

// Each kind of VRAM work leaves its kind and rectangle.
TEST_F(GlDiagTest, VramWorkLandsInTheCoherenceRing) {
    ASSERT_TRUE(open(64, 48));
    struct Case {
        const char* what;
        void (*work)(GlDiagTest*);
        std::vector<Coh> expect;
    } cases[] = {
        // A fill is logged unwrapped: 1008 + 32 - 1 = 1039.
        {"fill",
         [](GlDiagTest* t) { t->fill(1008, 500, 32, 20, 0x0000F8); },
         {{GL_COH_FILL, 1008, 500, 1039, 519, 0}}},
        {"copy",
         [](GlDiagTest*) {
             // Coordinate words carry y in the high half and x in the low half. With a size of 5
             // by 3, source (4, 8) ends at (8, 10) and destination (200, 100) at (204, 102).
             gp0({0x80000000u, 8u << 16 | 4u, 100u << 16 | 200u, 3u << 16 | 5u});
         },
         {{GL_COH_COPY_SRC, 4, 8, 8, 10, 0}, {GL_COH_COPY_DST, 200, 100, 204, 102, 0}}},
        {"triangle clipped to the drawing area",
         [](GlDiagTest*) {
             // The triangle's box (0, 0)-(100, 100) is cut to this area. The record is a box, not
             // coverage: its corner (50, 60) lies beyond the slanted edge x + y = 100.
             gp0({0xE3000000u | 20u << 10 | 10u, 0xE4000000u | 60u << 10 | 50u});
             gp0({0x200000F8u, 0u, 100u << 16 | 0u, 0u << 16 | 100u});
             // The area outlives the triangle, so it is opened to the whole VRAM again for the
             // later cases.
             gp0({0xE3000000u, 0xE4000000u | 511u << 10 | 1023u});
         },
         {{GL_COH_PRIM, 10, 20, 50, 60, 0}}},
        {"transfer",
         [](GlDiagTest* t) { t->upload(30, 40, 3, 2, [](int, int) { return uint16_t(1); }); },
         {{GL_COH_CPU_TRANSFER, 30, 40, 32, 41, 0}}},
        {"pack and readback",
         [](GlDiagTest* t) {
             t->fill(64, 64, 16, 16, 0x00F800);
             gl_renderer_sync_cpu();
         },
         {{GL_COH_PACK, 64, 64, 79, 79, 0}, {GL_COH_READBACK, 0, 0, 1023, 511, 0}}},
        {"peek",
         [](GlDiagTest*) {
             uint16_t w[6];
             ASSERT_EQ(gl_renderer_fbo_peek(5, 6, 3, 2, w), 1);
         },
         {{GL_COH_PEEK, 5, 6, 7, 7, 0}}},
        {"diff",
         [](GlDiagTest*) {
             int n = 0;
             ASSERT_GE(gl_renderer_vram_diff(&n, nullptr, nullptr, nullptr), 1);
         },
         {{GL_COH_PACK, 0, 0, 1023, 511, 0}, {GL_COH_DIFF, 0, 0, 1023, 511, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Nothing pending: the case's own work is all that is logged.
        gl_renderer_sync_cpu();
        // Read after the sync, so that records the sync itself makes are not taken for the case's
        // work.
        const uint64_t first = gl_renderer_coh_total();
        c.work(this);
        // Draws primitives still waiting in a batch, so that their records fall to this case and
        // not the next.
        glr::flush_batches();
        const std::vector<Coh> got = coh_since(first);
        for (const Coh& want : c.expect)
            EXPECT_TRUE(has(got, want)) << "kind " << want.kind << " (" << want.x1 << ", "
                                        << want.y1 << ")-(" << want.x2 << ", " << want.y2 << ")";
    }
}

TEST_F(GlDiagTest, PeekReadsTheGlVramInsideItsBounds) {
    uint16_t words[64] = {};
    EXPECT_EQ(gl_renderer_fbo_peek(0, 0, 1, 1, words), 0); // no context
    ASSERT_TRUE(open(64, 48));
    fill(16, 16, 16, 4, 0x00F8F8); // red and green 31
    struct Case {
        // 1000 + 24 = 1024 just fits, while 1000 + 30 = 1030 and 510 + 3 = 513 run over the edge
        // and are refused outright, not clipped. Negative origins and empty sizes are refused too.
        int x, y, w, h, ok;
    } cases[] = {{14, 15, 4, 3, 1}, {1000, 0, 30, 1, 0}, {1000, 0, 24, 1, 1}, {0, 510, 2, 3, 0},
                 {-1, 0, 2, 2, 0},  {0, 0, 0, 4, 0},     {0, 0, 4, 0, 0},     {1020, 511, 4, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
        std::fill(std::begin(words), std::end(words), 0xBEEF);
        EXPECT_EQ(gl_renderer_fbo_peek(c.x, c.y, c.w, c.h, words), c.ok);
        if (!c.ok) {
            EXPECT_EQ(words[0], 0xBEEF);
            continue;
        }
        for (int r = 0; r < c.h; ++r)
            for (int k = 0; k < c.w; ++k) {
                const int x = c.x + k, y = c.y + r;
                const bool in = x >= 16 && x < 32 && y >= 16 && y < 20;
                // Words come row by row, packed at the requested width. Inside the fill, 31 | 31
                // << 5 gives 0x03FF.
                EXPECT_EQ(words[r * c.w + k], in ? 0x03FF : 0) << x << "," << y;
            }
    }
}

// The diff counts the words where the GL VRAM and the software VRAM differ, with their box and
// every 977th of them as a sample (the 1st, 978th, 1955th, ...), at most 8.
TEST_F(GlDiagTest, DiffAgainstTheSoftwareVram) {
    EXPECT_EQ(gl_renderer_vram_diff(nullptr, nullptr, nullptr, nullptr), 0); // no context
    ASSERT_TRUE(open(64, 48));
    fill(0, 0, 64, 64, 0x0000F8);
    gl_renderer_sync_cpu();
    int count = -5, box[4] = {};
    int32_t pos[16];
    uint16_t val[16];
    EXPECT_EQ(gl_renderer_vram_diff(&count, box, pos, val), 1);
    EXPECT_EQ(count, 0);
    // Without a difference the box stays inverted: minima one past the VRAM edge, maxima at -1.
    EXPECT_EQ(box[0], 1024);
    EXPECT_EQ(box[1], 512);
    EXPECT_EQ(box[2], -1);
    EXPECT_EQ(box[3], -1);

    // 2,000 software-only changes, row by row from (100, 200): samples 1, 978 and 1955.
    for (int k = 0; k < 2000; ++k) {
        // 500 words to a row make four rows, x 100-599 and y 200-203. Writing the array directly
        // bypasses the GPU, so the GL copy keeps 0 there.
        const int x = 100 + k % 500, y = 200 + k / 500;
        vram[y * 1024 + x] = uint16_t(0x7000 + k);
    }
    // The result is one more than the number of samples, which keeps "no difference" (1) apart
    // from "no context" (0).
    EXPECT_EQ(gl_renderer_vram_diff(&count, box, pos, val), 4);
    EXPECT_EQ(count, 2000);
    EXPECT_EQ(box[0], 100);
    EXPECT_EQ(box[1], 200);
    EXPECT_EQ(box[2], 599);
    EXPECT_EQ(box[3], 203);
    for (int s = 0; s < 3; ++s) {
        // s = 1 gives k = 977 at (577, 201), and s = 2 gives 1954 at (554, 203). Each val pair is
        // the GL word, then the software word.
        const int k = s * 977;
        EXPECT_EQ(pos[2 * s], 100 + k % 500);
        EXPECT_EQ(pos[2 * s + 1], 200 + k / 500);
        EXPECT_EQ(val[2 * s], 0);
        EXPECT_EQ(val[2 * s + 1], 0x7000 + k);
    }
}

TEST_F(GlDiagTest, QueuePackAndWorkRecords) {
    // Slot 0 is the number of queued uploads, or 1 when a pack is pending; slots 1-4 are the
    // inclusive box.
    int dirty = -1, queue[5], pack[5];
    ASSERT_TRUE(open(64, 48));
    gl_renderer_flush_cpu_uploads();
    gl_renderer_sync_cpu();
    gl_renderer_diag(&dirty, queue, pack);
    EXPECT_EQ(dirty, 0);
    EXPECT_EQ(queue[0], 0);
    EXPECT_EQ(queue[1], 0);
    EXPECT_EQ(pack[0], 0);
    upload(10, 20, 4, 2, [](int, int) { return uint16_t(3); });
    upload(40, 20, 4, 2, [](int, int) { return uint16_t(3); });
    fill(128, 64, 16, 8, 0x0000F8);
    gl_renderer_diag(nullptr, queue, nullptr);
    gl_renderer_diag(&dirty, nullptr, pack);
    EXPECT_EQ(dirty, 1);
    // The fill drew the queued uploads first.
    const int q0[5] = {0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(queue, q0, sizeof q0), 0);
    // The fill alone: 128 + 16 - 1 = 143 and 64 + 8 - 1 = 71. The uploads drawn before it do not
    // widen the pack box.
    const int p[5] = {1, 128, 64, 143, 71};
    EXPECT_EQ(std::memcmp(pack, p, sizeof p), 0);
    upload(10, 20, 4, 2, [](int, int) { return uint16_t(3); });
    upload(40, 30, 4, 2, [](int, int) { return uint16_t(3); });
    gl_renderer_diag(nullptr, queue, nullptr);
    // Two uploads, (10, 20)-(13, 21) and (40, 30)-(43, 31), share one enclosing box.
    const int q[5] = {2, 10, 20, 43, 31};
    EXPECT_EQ(std::memcmp(queue, q, sizeof q), 0);

    uint8_t agg[144];
    // The filler makes the zeros below proof that the call clears the record even when it returns
    // 0.
    std::memset(agg, 0xAA, sizeof agg);
    EXPECT_EQ(gl_renderer_perf_aggregate(0, agg), 0);
    for (uint8_t b : agg)
        EXPECT_EQ(b, 0);
    double share = -1;
    const uint64_t prims = gl_renderer_perf_prim_split(&share);
    EXPECT_EQ(prims, glr::s_scene_prims);
    EXPECT_DOUBLE_EQ(share, prims ? double(glr::s_scene_prims_tex) / double(prims) : 0.0);
    uint64_t batch[8];
    gl_renderer_batch_diag(batch);
    EXPECT_EQ(batch[0], glr::s_batch_total);
    EXPECT_EQ(batch[7], glr::s_batch_flush_reason[6]);
}

TEST_F(GlDiagTest, AblationSwitchStoresZeroToThree) {
    struct Case {
        // Values above 3 become 0; they are neither clamped nor masked (7 & 3 would be 3). 4
        // follows a stored 2, so reading 0 shows it replaces the old value instead of being
        // ignored.
        unsigned in, stored;
    } cases[] = {{1, 1}, {3, 3}, {2, 2}, {4, 0}, {7, 0}, {0, 0}, {0xFFFFFFFFu, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(gl_renderer_set_ws_ablate(c.in), c.stored);
        EXPECT_EQ(gl_renderer_get_ws_ablate(), c.stored);
    }
}

// With PSX_GL_PRESENT_PROBE=1 (its own CTest run) a VRAM present records the back-buffer pixel
// at the viewport centre and the scaled target's pixel at the source centre.
TEST_F(GlDiagTest, PresentProbeReadsPixels) {
    const char* v = std::getenv("PSX_GL_PRESENT_PROBE");
    if (!v || v[0] != '1') GTEST_SKIP() << "runs with PSX_GL_PRESENT_PROBE=1";
    ASSERT_TRUE(open(400, 240, 2));
    fill(0, 0, 320, 240, 0x00F800);
    fill(160, 112, 16, 16, 0x0000F8); // red around the source centre (160, 120)
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    uint8_t e[36];
    ASSERT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 1, e), 1);
    EXPECT_EQ(e[8], GL_PRES_VRAM);
    // Viewport (40, 0, 320, 240): its centre (200, 120) shows VRAM (160, 120).
    EXPECT_EQ(e[9], 248);
    EXPECT_EQ(e[10], 0);
    EXPECT_EQ(e[11], 0);
    uint16_t error;
    std::memcpy(&error, e + 12, 2);
    EXPECT_EQ(error, 0);
    // Bytes 30-32 are the scaled target's pixel, and byte 33 tells whether there is one.
    EXPECT_EQ(e[30], 248);
    EXPECT_EQ(e[31], 0);
    EXPECT_EQ(e[32], 0);
    EXPECT_EQ(e[33], 1);
    // A CPU frame has no target pixel.
    const uint32_t px[1] = {0xFF0000FFu};
    // A fill colour has red in its low byte, but this pixel's low byte is blue: it comes back as
    // 255 in byte 11, the third component.
    gl_renderer_present(px, 1, 1, 0, 0, 0);
    ASSERT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 1, e), 1);
    EXPECT_EQ(e[11], 255);
    EXPECT_EQ(e[33], 0);
}

} // namespace
