// The same GP0 word streams drawn by the software rasterizer and by the GL back end: VRAM must be
// equal on the classes GL draws exactly (fills, copies, transfers, rectangles and sprites with
// every semi-transparency mode, mask bits and texture windows), and close on triangles and lines,
// whose edge rules and colour interpolation differ (tolerance below).
#include "stream_builder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;

enum class Match { Exact, Close };

// Within tolerance: every 5-bit channel within 2 (Gouraud colours truncate step by step in the
// software rasterizer and round once in GL) and the mask bit equal. Pixels outside that are
// allowed on primitive edges and texel boundaries only: at most this share of the pixels the
// reference drew.
constexpr int kChannelTolerance = 2;
constexpr double kEdgeShare = 0.03;

struct Compared {
    int drawn = 0;  // pixels the reference changed from zero
    int differ = 0; // pixels whose colour or mask bit differs
    int far = 0;    // pixels outside the channel tolerance
    int first_far = -1;
    std::string samples; // the first differing pixels, for the failure message
};

// Both keep a texel's bit 15 as the pixel's mask bit, as the console does, so the mask bit is
// compared like the colour.
Compared compare(const std::vector<uint16_t>& ref, const std::vector<uint16_t>& got) {
    Compared c;
    for (size_t i = 0; i < ref.size(); ++i) {
        c.drawn += ref[i] != 0;
        if (ref[i] == got[i]) continue;
        if (++c.differ <= 8) {
            char text[64];
            std::snprintf(text, sizeof text, " (%zu,%zu) %04X/%04X", i % 1024, i / 1024, ref[i],
                          got[i]);
            c.samples += text;
        }
        bool close = (ref[i] & 0x8000) == (got[i] & 0x8000);
        for (int s = 0; s <= 10; s += 5)
            close =
                close && std::abs(((ref[i] >> s) & 31) - ((got[i] >> s) & 31)) <= kChannelTolerance;
        if (!close) {
            if (c.first_far < 0) c.first_far = static_cast<int>(i);
            ++c.far;
        }
    }
    return c;
}

struct Stream {
    std::string name;
    Match match;
    std::vector<StreamWord> words;
};

// --- The generated corpus ---

StreamBuilder prelude() {
    StreamBuilder b;
    b.upload_textures();
    b.draw_area(0, 0, 1023, 511);
    b.draw_offset(0, 0);
    return b;
}

Stream fills_and_copies() {
    StreamBuilder b = prelude();
    b.fill(0, 0, 320, 240, 0x204060);
    b.fill(1008, 500, 32, 20, 0x00FF00); // wraps both ways
    b.fill(992, 96, 1024, 16, 0xFF00FF); // full width from x 992
    b.fill(16, 300, 48, 16, 0x0000FF);
    b.copy(640, 0, 100, 100, 64, 64);    // plain
    b.copy(100, 100, 120, 100, 64, 32);  // overlapping to the right, same rows
    b.copy(100, 100, 90, 110, 64, 40);   // destination below an overlapping source
    b.copy(100, 130, 100, 120, 64, 40);  // destination above
    b.copy(1000, 10, 200, 300, 64, 16);  // source wraps at 1024
    b.copy(768, 256, 1000, 500, 64, 64); // destination wraps at 1024 and 512
    b.copy(10, 500, 400, 20, 32, 40);    // source wraps at 512
    b.mask(1, 0);
    b.copy(768, 296, 300, 300, 64, 16); // texels with bit 15 and forced set
    b.mask(0, 1);
    b.copy(640, 0, 290, 296, 64, 32); // protected destination pixels stay
    b.mask(0, 0);
    return {"fills_and_copies", Match::Exact, b.words};
}

Stream transfers() {
    StreamBuilder b = prelude();
    std::vector<uint16_t> px(40 * 24);
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = static_cast<uint16_t>(i * 2654435761u >> 16);
    b.transfer(1000, 500, 40, 24, px); // wraps both ways
    b.transfer(200, 200, 40, 24, px);
    b.transfer(240, 200, 40, 24, px); // beside the previous one
    b.transfer(201, 230, 1, 1, px);
    b.mask(0, 1);
    b.transfer(210, 210, 40, 24, px); // check mask protects bit-15 pixels
    b.mask(0, 0);
    b.copy(200, 200, 500, 40, 80, 24);
    return {"transfers", Match::Exact, b.words};
}

// Flat rectangles of each size class, each semi-transparency mode, set and check mask.
Stream flat_rects() {
    StreamBuilder b = prelude();
    b.fill(0, 0, 512, 256, 0x406080);
    b.draw_area(8, 8, 500, 250);
    for (int mode = 0; mode < 4; ++mode) {
        b.draw_mode(0, mode, 0);
        for (int k = 0; k < 6; ++k) {
            uint32_t op = (k % 4 == 0 ? 0x60u : k % 4 == 1 ? 0x68u : k % 4 == 2 ? 0x70u : 0x78u);
            bool semi = k & 1;
            b.gp0((op | (semi ? 2u : 0u)) << 24 | b.colour24());
            b.gp0(StreamBuilder::xy(b.next(520) - 8, b.next(260) - 8));
            if (op == 0x60) b.gp0(static_cast<uint32_t>((1 + b.next(60)) << 16 | (1 + b.next(90))));
        }
        b.mask(mode & 1, mode >> 1);
    }
    b.mask(0, 0);
    return {"flat_rects", Match::Exact, b.words};
}

// Sprites: 4-, 8- and 15-bit pages, raw and modulated, all semi modes, texture windows, mask
// bits, and quads laid out as sprites (plain, stretched and mirrored).
Stream sprites() {
    StreamBuilder b = prelude();
    b.fill(0, 0, 512, 256, 0x303030);
    b.fill(0, 256, 512, 256, 0xC08040);
    b.draw_area(0, 0, 511, 511);
    for (int depth = 0; depth < 3; ++depth) {
        int page = StreamBuilder::page_of_depth(depth);
        for (int mode = 0; mode < 4; ++mode) {
            b.draw_mode(page, mode, depth);
            if (mode == 2) b.texture_window(b.next(2) ? 0x1C : 0x18, 0x1C, 1, 2);
            if (mode == 3) b.texture_window(0, 0, 0, 0);
            b.mask(mode == 1, mode == 3);
            for (int k = 0; k < 5; ++k) {
                uint32_t op = k == 0   ? 0x64u
                              : k == 1 ? 0x74u
                              : k == 2 ? 0x7Cu
                              : k == 3 ? 0x6Cu
                                       : 0x64u;
                op |= static_cast<uint32_t>(b.next(4)); // semi and raw bits
                uint32_t colour = k == 4 ? 0x808080u : b.colour24();
                b.gp0(op << 24 | colour);
                b.gp0(StreamBuilder::xy(b.next(470), b.next(470)));
                b.gp0(StreamBuilder::clut_attr(depth) << 16 |
                      static_cast<uint32_t>(b.next(32) << 8 | b.next(32)));
                if ((op & 0x18) == 0)
                    b.gp0(static_cast<uint32_t>((1 + b.next(32)) << 16 | (1 + b.next(32))));
            }
            // Quads laid out as sprites: 1:1, stretched, mirrored in u.
            for (int q = 0; q < 3; ++q) {
                int x = b.next(440), y = b.next(440), w = q == 1 ? 48 : 32, h = 24;
                int u0 = q == 2 ? 40 : 4, u1 = q == 2 ? 8 : 36, v0 = 2, v1 = 26;
                uint32_t semi = mode & 1 ? 2u : 0u;
                b.gp0((0x2Cu | semi) << 24 | 0x808080);
                b.gp0(StreamBuilder::xy(x, y));
                b.gp0(StreamBuilder::clut_attr(depth) << 16 | static_cast<uint32_t>(v0 << 8 | u0));
                b.gp0(StreamBuilder::xy(x + w, y));
                b.gp0(StreamBuilder::page_attr(page, mode, depth) << 16 |
                      static_cast<uint32_t>(v0 << 8 | u1));
                b.gp0(StreamBuilder::xy(x, y + h));
                b.gp0(static_cast<uint32_t>(v1 << 8 | u0));
                b.gp0(StreamBuilder::xy(x + w, y + h));
                b.gp0(static_cast<uint32_t>(v1 << 8 | u1));
            }
        }
    }
    b.mask(0, 0);
    b.texture_window(0, 0, 0, 0);
    return {"sprites", Match::Exact, b.words};
}

// Triangles and quads of every polygon opcode, over a textured background.
Stream polygons() {
    StreamBuilder b = prelude();
    b.fill(0, 0, 512, 256, 0x202020);
    b.draw_area(0, 0, 511, 255);
    for (uint32_t op = 0x20; op < 0x40; ++op) {
        bool gouraud = op & 0x10, quad = op & 0x08, textured = op & 0x04;
        int depth = static_cast<int>(op & 3) % 3;
        int page = StreamBuilder::page_of_depth(depth);
        int n = quad ? 4 : 3;
        for (int rep = 0; rep < 3; ++rep) {
            int cx = 30 + b.next(450), cy = 30 + b.next(200), size = 6 + b.next(24);
            for (int i = 0; i < n; ++i) {
                if (i == 0 || gouraud) b.gp0((i == 0 ? op << 24 : 0u) | b.colour24());
                b.gp0(
                    StreamBuilder::xy(cx + b.next(2 * size) - size, cy + b.next(2 * size) - size));
                if (textured) {
                    uint32_t attr = i == 0   ? StreamBuilder::clut_attr(depth)
                                    : i == 1 ? StreamBuilder::page_attr(page, rep, depth)
                                             : 0u;
                    b.gp0(attr << 16 | static_cast<uint32_t>(b.next(64) << 8 | b.next(64)));
                }
            }
        }
    }
    return {"polygons", Match::Close, b.words};
}

Stream lines() {
    StreamBuilder b = prelude();
    b.fill(0, 0, 512, 256, 0x101010);
    b.draw_area(0, 0, 511, 255);
    for (uint32_t op : {0x40u, 0x42u, 0x50u, 0x52u, 0x48u, 0x58u}) {
        bool shaded = op & 0x10, poly = op & 0x08;
        for (int rep = 0; rep < 4; ++rep) {
            b.draw_mode(0, rep, 0);
            int points = poly ? 4 : 2;
            for (int i = 0; i < points; ++i) {
                if (i == 0 || shaded) b.gp0((i == 0 ? op << 24 : 0u) | b.colour24());
                b.gp0(StreamBuilder::xy(b.next(500), b.next(250)));
            }
            if (poly) b.gp0(0x55555555);
        }
    }
    return {"lines", Match::Close, b.words};
}

std::vector<Stream> corpus() {
    std::vector<Stream> all = {fills_and_copies(), transfers(), flat_rects(),
                               sprites(),          polygons(),  lines()};
    const fs::path dir = fs::path(CORVANE_SOURCE_DIR) / "tests/gpu/streams";
    for (const char* name : {"fill_copy_semi", "rects_lines", "textured", "triangles"})
        all.push_back({std::string("golden_") + name, Match::Close,
                       read_stream_file((dir / (std::string(name) + ".txt")).string())});
    return all;
}

class DualRaster : public GlTest {
  public:
    bool start_gl_at(int scale) { return start_gl(scale); }
    // The words through the software rasterizer (ref) and through GL, read back (got).
    void draw_both(const std::vector<StreamWord>& words, std::vector<uint16_t>* ref,
                   std::vector<uint16_t>* got) {
        reset_gpu_on_software();
        run_stream(words);
        ref->assign(vram, vram + 1024 * 512);
        reset_gpu_on_gl();
        run_stream(words);
        *got = synced_vram();
    }
};

// Draws every stream of the corpus both ways at internal scale `scale` and checks each.
void check_corpus(DualRaster* t, int scale, bool exact_only) {
    ASSERT_TRUE(t->start_gl_at(scale));
    for (const Stream& s : corpus()) {
        if (exact_only && s.match != Match::Exact) continue;
        SCOPED_TRACE(s.name);
        std::vector<uint16_t> ref, got;
        t->draw_both(s.words, &ref, &got);
        Compared c = compare(ref, got);
        ASSERT_GT(c.drawn, 1000) << "the stream drew almost nothing";
        if (s.match == Match::Exact) {
            EXPECT_EQ(c.differ, 0)
                << c.differ << " of " << c.drawn << " pixels differ, first far at ("
                << c.first_far % 1024 << ", " << c.first_far / 1024 << ")" << c.samples;
        } else {
            EXPECT_LE(c.far, static_cast<int>(c.drawn * kEdgeShare))
                << c.far << " of " << c.drawn << " pixels beyond tolerance, first at ("
                << c.first_far % 1024 << ", " << c.first_far / 1024 << ")" << c.samples;
        }
        std::printf("%dx %-24s drawn %7d differ %6d far %6d\n", scale, s.name.c_str(), c.drawn,
                    c.differ, c.far);
    }
}

TEST_F(DualRaster, GlVramMatchesTheSoftwareRasterizer) {
    check_corpus(this, 1, false);
}

// At twice the resolution packing takes each block's first texel: the exact classes give the
// same VRAM. (Lines, drawn two texels wide there, follow each driver's wide-line rule.)
TEST_F(DualRaster, ExactClassesMatchAtInternalScaleTwo) {
    check_corpus(this, 2, true);
}

// In dual-raster mode the software rasterizer draws everything too; reads see its pixels and
// nothing is read back from GL.
TEST_F(DualRaster, DualModeReadsTheSoftwarePixelsWithoutReadback) {
    gl_renderer_set_cpu_auth_dual(1);
    ASSERT_TRUE(start_gl());
    for (const Stream& s : {sprites(), polygons()}) {
        SCOPED_TRACE(s.name);
        std::vector<uint16_t> ref, got;
        draw_both(s.words, &ref, &got);
        EXPECT_EQ(gr_vram_read(100, 100), ref[100 * 1024 + 100]);
        EXPECT_EQ(got, ref);
        GlRendererCounts counts;
        gl_renderer_counts(&counts);
        EXPECT_EQ(counts.readbacks, 0u);
        EXPECT_GT(counts.draw_calls, 0u);
    }
}

} // namespace
