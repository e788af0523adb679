#include "frontend/frontend_state.h"
#include "frontend/host_osd.h"
#include "tests/support/golden_image.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kBack = 0xFF202020u, kFrame = 0xFFE0E0E0u, kInk = 0xFFFFFFFFu;

uint32_t g_now = 0;
uint32_t fake_now() {
    return g_now;
}

class HostOsd : public ::testing::Test {
  protected:
    void SetUp() override {
        g_now = 1000;
        host_osd_set_clock(fake_now);
        host_osd_reset();
    }
    void TearDown() override {
        host_osd_reset();
        host_osd_set_clock(nullptr);
    }
    // The current text image as a copy, or empty.
    static std::vector<uint32_t> text_image(int* w) {
        void* px = nullptr;
        int h = 0;
        *w = 0;
        if (!host_osd_image(&px, w, &h)) return {};
        EXPECT_EQ(h, 24);
        const auto* p = static_cast<const uint32_t*>(px);
        return std::vector<uint32_t>(p, p + *w * h);
    }
    // Rows of the volume bar's column 10 that hold the fill colour.
    static int volume_fill_rows() {
        void* px = nullptr;
        int w = 0, h = 0;
        if (!host_osd_volume_image(&px, &w, &h)) return -1;
        EXPECT_EQ(w, 32);
        EXPECT_EQ(h, 240);
        const auto* p = static_cast<const uint32_t*>(px);
        int rows = 0;
        for (int y = 0; y < h; ++y)
            rows += p[y * w + 10] == kInk;
        return rows;
    }
};

// The two glyphs whose rows are documented for the basic 8x8 set, and the picture of a text
// built from them by hand: 16-pixel cells, each font pixel a 2x2 block at offset (4, 4).
const uint8_t kGlyphA[8] = {0x0C, 0x1E, 0x33, 0x33, 0x3F, 0x33, 0x33, 0x00};
const uint8_t kGlyphQ[8] = {0x1E, 0x33, 0x30, 0x18, 0x0C, 0x00, 0x0C, 0x00};

uint32_t expected_pixel(const std::vector<const uint8_t*>& glyphs, int x, int y) {
    const int cell = x / 16, cx = x % 16 - 4, cy = y - 4;
    if (cell >= static_cast<int>(glyphs.size()) || cx < 0 || cx >= 16 || cy < 0 || cy >= 16)
        return kBack;
    return glyphs[cell][cy / 2] >> (cx / 2) & 1 ? kInk : kBack;
}

TEST_F(HostOsd, TextIsDrawnDoubledInSixteenPixelCellsWithAFourPixelMargin) {
    // A tab and a byte outside 32..126 are drawn as "?".
    host_osd_push("A?\t\xE9", 100);
    int w = 0;
    const std::vector<uint32_t> img = text_image(&w);
    ASSERT_EQ(w, 4 * 16 + 8);
    const std::vector<const uint8_t*> glyphs = {kGlyphA, kGlyphQ, kGlyphQ, kGlyphQ};
    int mismatches = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < w; ++x)
            mismatches += img[y * w + x] != expected_pixel(glyphs, x, y);
    EXPECT_EQ(mismatches, 0);
    // Spot checks worked out on paper: "A"'s top row 0x0C sets bits 2 and 3, so columns 8..11 of
    // rows 4 and 5; its last row is empty; the margin column 3 is background.
    EXPECT_EQ(img[4 * w + 8], kInk);
    EXPECT_EQ(img[5 * w + 11], kInk);
    EXPECT_EQ(img[4 * w + 12], kBack);
    EXPECT_EQ(img[18 * w + 8], kBack);
    EXPECT_EQ(img[10 * w + 3], kBack);
}

TEST_F(HostOsd, ToastsKeepSixtyThreeCharactersAndEndAtTheirTime) {
    host_osd_push("", 100); // nothing
    host_osd_push(nullptr, 100);
    EXPECT_EQ(host_osd_needs_present(), 0);
    int w = 0;
    EXPECT_TRUE(text_image(&w).empty());

    host_osd_push(std::string(100, 'x').c_str(), 0); // ms 0: 2000
    text_image(&w);
    EXPECT_EQ(w, 63 * 16 + 8);
    g_now = 1000 + 1999;
    EXPECT_EQ(host_osd_needs_present(), 1);
    g_now = 1000 + 2000;
    EXPECT_EQ(host_osd_needs_present(), 1); // once more, to clear it
    EXPECT_TRUE(text_image(&w).empty());
    host_osd_present_done();
    EXPECT_EQ(host_osd_needs_present(), 0);

    // The millisecond counter wraps during the toast.
    g_now = 0xFFFFFF00u;
    host_osd_push("wrap", 0x200);
    g_now = 0x80;
    EXPECT_FALSE(text_image(&w).empty());
    g_now = 0x100;
    EXPECT_TRUE(text_image(&w).empty());
}

TEST_F(HostOsd, TheStatusLineReturnsWhenAToastOverItEnds) {
    host_osd_set_status("Game 60 FPS");
    int w = 0;
    text_image(&w);
    EXPECT_EQ(w, 11 * 16 + 8);
    host_osd_push("Saved slot 3", 500);
    text_image(&w);
    EXPECT_EQ(w, 12 * 16 + 8);
    g_now += 500;
    const std::vector<uint32_t> img = text_image(&w);
    EXPECT_EQ(w, 11 * 16 + 8); // re-rasterised from the status text
    EXPECT_EQ(host_osd_needs_present(), 1);
    host_osd_set_status(nullptr);
    EXPECT_TRUE(text_image(&w).empty());
    EXPECT_EQ(host_osd_needs_present(), 1);
    host_osd_present_done();
    EXPECT_EQ(host_osd_needs_present(), 0);
}

TEST_F(HostOsd, VolumeBarFillAndAdjustment) {
    struct Case {
        int percent, rows;
    };
    // (p * 232 + 50) / 100 rows, rounded to nearest.
    for (const Case c :
         {Case{0, 0}, Case{1, 2}, Case{50, 116}, Case{100, 232}, Case{150, 232}, Case{-5, 0}}) {
        host_osd_show_volume(c.percent, 0);
        EXPECT_EQ(volume_fill_rows(), c.rows) << c.percent;
    }
    EXPECT_EQ(host_volume_get(), 100); // showing a value changes no volume

    // The frame: 4-pixel borders, fill growing from row 235 upwards between columns 4 and 27.
    host_osd_show_volume(50, 0);
    void* px = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(host_osd_volume_image(&px, &w, &h), 1);
    const auto* p = static_cast<const uint32_t*>(px);
    EXPECT_EQ(p[0], kFrame);
    EXPECT_EQ(p[3 * 32 + 16], kFrame);
    EXPECT_EQ(p[236 * 32 + 16], kFrame);
    EXPECT_EQ(p[100 * 32 + 28], kFrame);
    EXPECT_EQ(p[100 * 32 + 27], kBack);
    EXPECT_EQ(p[119 * 32 + 4], kBack);
    EXPECT_EQ(p[120 * 32 + 4], kInk);
    EXPECT_EQ(p[235 * 32 + 27], kInk);

    host_volume_set(98);
    EXPECT_EQ(host_volume_adjust(+5), 100);
    host_volume_set(3);
    EXPECT_EQ(host_volume_adjust(-5), 0);
    EXPECT_EQ(volume_fill_rows(), 0);
    g_now += 1999;
    EXPECT_EQ(host_osd_needs_present(), 1);
    g_now += 1;
    EXPECT_EQ(host_osd_needs_present(), 1); // the call that finds it gone
    EXPECT_EQ(volume_fill_rows(), -1);
    host_osd_present_done();
    EXPECT_EQ(host_osd_needs_present(), 0);
}

// The SDL path drawn by SDL's software renderer into a surface, read back as 0x00RRGGBB.
struct Drawn {
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    uint32_t at(int x, int y) const { return px[static_cast<size_t>(y) * w + x] & 0xFFFFFFu; }
    std::vector<uint8_t> rgb() const {
        std::vector<uint8_t> out;
        for (uint32_t v : px) {
            out.push_back(v >> 16 & 0xFF);
            out.push_back(v >> 8 & 0xFF);
            out.push_back(v & 0xFF);
        }
        return out;
    }
};

Drawn draw(int w, int h) {
    Drawn d;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    EXPECT_NE(surface, nullptr) << SDL_GetError();
    if (!surface) return d;
    SDL_Renderer* ren = SDL_CreateSoftwareRenderer(surface);
    EXPECT_NE(ren, nullptr) << SDL_GetError();
    if (ren) {
        SDL_SetRenderDrawColor(ren, 0, 0, 0, 255);
        SDL_RenderClear(ren);
        host_osd_draw_sdl(ren);
        SDL_RenderPresent(ren);
        d.w = w;
        d.h = h;
        for (int y = 0; y < h; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(
                static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch);
            d.px.insert(d.px.end(), row, row + w);
        }
        SDL_DestroyRenderer(ren);
    }
    SDL_FreeSurface(surface);
    return d;
}

// Bounding box of the pixels of one colour inside a column range.
struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};
Box find(const Drawn& d, uint32_t rgb, int from_x, int to_x) {
    Box b;
    for (int y = 0; y < d.h; ++y)
        for (int x = from_x; x < to_x; ++x)
            if (d.at(x, y) == rgb) {
                b.x0 = std::min(b.x0, x);
                b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x);
                b.y1 = std::max(b.y1, y);
            }
    return b;
}

TEST_F(HostOsd, SdlDrawingScalesWithTheOutputHeight) {
    struct Case {
        int w, h, scale;
    };
    // e = rows / 480, 1..8; margin 8e; text at (margin, margin); the bar 32e x 240e at the right
    // edge, centred vertically, or at the margin where it does not fit (then clipped).
    for (const Case c : {Case{640, 480, 1}, Case{1920, 1080, 2}, Case{1000, 2160, 4},
                         Case{800, 4320, 8}, Case{40, 200, 1}}) {
        host_osd_reset();
        host_osd_push("Hi", 0);
        host_osd_show_volume(100, 0);
        const Drawn d = draw(c.w, c.h);
        ASSERT_EQ(d.w, c.w);
        const int e = c.scale, margin = 8 * e, text_w = 2 * 16 + 8;
        const int bar_x = margin + 32 * e < c.w ? c.w - margin - 32 * e : margin;
        const int bar_y = 240 * e < c.h ? (c.h - 240 * e) / 2 : margin;
        // The text's background box (left of the bar when the bar sits at the right edge).
        const Box text = find(d, 0x202020, 0, bar_x > margin ? bar_x : c.w);
        if (bar_x > margin) {
            EXPECT_EQ(text.x0, margin) << c.h;
            EXPECT_EQ(text.y0, margin) << c.h;
            EXPECT_EQ(text.x1, margin + e * text_w - 1) << c.h;
            EXPECT_EQ(text.y1, margin + e * 24 - 1) << c.h;
        }
        const Box frame = find(d, 0xE0E0E0, 0, c.w);
        EXPECT_EQ(frame.x0, bar_x) << c.h;
        EXPECT_EQ(frame.y0, bar_y) << c.h;
        EXPECT_EQ(frame.x1, std::min(bar_x + 32 * e, c.w) - 1) << c.h;
        EXPECT_EQ(frame.y1, std::min(bar_y + 240 * e, c.h) - 1) << c.h;
    }
}

const std::filesystem::path kGolden = std::filesystem::path(CORVANE_FRONTEND_TESTS) / "golden";

TEST_F(HostOsd, PicturesMatchTheGoldenImages) {
    host_osd_push("Saved slot 3", 0);
    host_osd_show_volume(50, 0);
    const Drawn small = draw(640, 480);
    expect_matches_golden(kGolden, "osd_toast_volume_640x480", small.rgb(), small.w, small.h);

    host_osd_reset();
    host_osd_set_status("Game 60 FPS  1.00x | Display 144 FPS");
    host_volume_set(30);
    host_volume_adjust(+5);
    const Drawn large = draw(1920, 1080);
    expect_matches_golden(kGolden, "osd_status_volume_1920x1080", large.rgb(), large.w, large.h);
}

} // namespace
