// The overlay's software renderer on a plain 0xAARRGGBB frame: the picture apart from its
// glyphs is recomputed by Python from the frame size alone (dim, panel blend, border,
// separators, selection bar); the font's own rules and the clipping are checked here.
#include "launcher/runtime_ui.h"
#include "launcher/runtime_ui_argb.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

const char* const kModes[] = {"Windowed", "Borderless", "Exclusive"};

struct Settings {
    int values[4] = {1, 0, 55, 0};
    static int get(void* user, const RecompRuntimeUiItem* item, int* out) {
        *out = static_cast<Settings*>(user)->values[item->min == 0 && item->max == 2 ? 0 : 2];
        return 1;
    }
};

RecompRuntimeUiItem make(const char* key, const char* section, const char* label, int kind, int min,
                         int max) {
    RecompRuntimeUiItem i{};
    i.key = key;
    i.section = section;
    i.label = label;
    i.description = "A line of help for the selected setting that runs past the panel's edge";
    i.kind = kind;
    i.min = min;
    i.max = max;
    return i;
}

class RuntimeUiPixels : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        items_ = {make("mode", "Display", "Fullscreen", RECOMP_RUNTIME_UI_CHOICE, 0, 2),
                  make("vol", "Display", "A very long label that cannot fit beside its value",
                       RECOMP_RUNTIME_UI_NUMBER, 0, 100),
                  make("go", "System", "Resume", RECOMP_RUNTIME_UI_ACTION, 0, 0)};
        items_[0].option_labels = kModes;
        items_[0].option_count = 3;
        RecompRuntimeUiDesc d{};
        d.title = "Settings";
        d.subtitle = "corvane";
        d.items = items_.data();
        d.item_count = items_.size();
        d.user = &settings_;
        d.get_value = Settings::get;
        d.set_value = [](void*, const RecompRuntimeUiItem*, int) { return 1; };
        d.system_code = "psx";
        ui_ = recomp_runtime_ui_create(&d);
    }
    void TearDown() override {
        recomp_runtime_ui_destroy(ui_);
        TempDirTest::TearDown();
    }

    // A game frame of varied colours, `pad` words of padding after each row.
    static std::vector<uint32_t> game_frame(int w, int h, int pad) {
        std::vector<uint32_t> px(size_t(w + pad) * h);
        uint32_t seed = 12345;
        for (uint32_t& p : px) {
            seed = seed * 1103515245u + 12345u;
            p = 0xFF000000u | (seed >> 8);
        }
        return px;
    }

    // Runs the Python recomputation on the frame before and after; "ok" or its differences.
    std::string python_check(const std::vector<uint32_t>& before,
                             const std::vector<uint32_t>& after, int w, int h, int stride_words,
                             int selected_row, int e) {
        const auto dump = [&](const char* name, const std::vector<uint32_t>& px) {
            std::ofstream(dir() / name, std::ios::binary)
                .write(reinterpret_cast<const char*>(px.data()), std::streamsize(px.size() * 4));
        };
        dump("in.raw", before);
        dump("out.raw", after);
        const RuntimeUiPalette p = runtime_ui_palette("psx");
        char palette[96];
        snprintf(palette, sizeof palette, "%06X %06X %06X %06X %06X %06X", p.text, p.muted,
                 p.accent, p.tint, p.separator, p.selection);
        const std::string cmd =
            std::string(CORVANE_PYTHON) + " " + CORVANE_SOURCE_DIR +
            "/tests/launcher/check_runtime_ui_pixels.py " + (dir() / "in.raw").string() + " " +
            (dir() / "out.raw").string() + " " + std::to_string(w) + " " + std::to_string(h) + " " +
            std::to_string(stride_words) + " " + std::to_string(selected_row) + " " +
            std::to_string(e) + " " + palette + " > " + (dir() / "py.txt").string();
        if (std::system(cmd.c_str()) != 0) return "(python failed)";
        std::string out = read_file_bytes(dir() / "py.txt");
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }

    Settings settings_;
    std::vector<RecompRuntimeUiItem> items_;
    RecompRuntimeUi* ui_ = nullptr;
};

TEST_F(RuntimeUiPixels, SectionListAndItemListMatchTheRecomputedGeometry) {
    for (const int w : {320, 640}) {
        const int h = w * 3 / 4, pad = 3;
        SCOPED_TRACE(w);
        recomp_runtime_ui_open(ui_);
        // The section list with the second section selected.
        recomp_runtime_ui_handle_input(ui_, RECOMP_RUNTIME_UI_DOWN, 1, 0);
        std::vector<uint32_t> before = game_frame(w, h, pad), px = before;
        recomp_runtime_ui_render_argb8888(ui_, px.data(), w, h, (w + pad) * 4);
        EXPECT_EQ(python_check(before, px, w, h, w + pad, 1, 0), "ok");

        // Inside the first section, second item, with a status showing.
        recomp_runtime_ui_enter_section(ui_, 0);
        recomp_runtime_ui_handle_input(ui_, RECOMP_RUNTIME_UI_DOWN, 1, 0);
        recomp_runtime_ui_handle_input(ui_, RECOMP_RUNTIME_UI_RIGHT, 1, 0);
        px = before;
        recomp_runtime_ui_render_argb8888(ui_, px.data(), w, h, (w + pad) * 4);
        EXPECT_EQ(python_check(before, px, w, h, w + pad, 1, 0), "ok");
        recomp_runtime_ui_close(ui_);
    }
}

TEST_F(RuntimeUiPixels, ALongSubtitleMovesTheListDown) {
    RecompRuntimeUiDesc d{};
    d.title = "Settings of a long title";
    d.subtitle = "and an even longer subtitle text";
    d.items = items_.data();
    d.item_count = items_.size();
    d.user = &settings_;
    d.get_value = Settings::get;
    d.system_code = "psx";
    RecompRuntimeUi* ui = recomp_runtime_ui_create(&d);
    recomp_runtime_ui_open(ui);
    const int w = 320, h = 240;
    std::vector<uint32_t> before = game_frame(w, h, 0), px = before;
    recomp_runtime_ui_render_argb8888(ui, px.data(), w, h, w * 4);
    EXPECT_EQ(python_check(before, px, w, h, w, 0, 10), "ok");
    recomp_runtime_ui_destroy(ui);
}

TEST_F(RuntimeUiPixels, TooSmallOrBadFramesAreLeftAloneAndNothingIsWrittenOutside) {
    recomp_runtime_ui_open(ui_);
    for (const auto& [w, h] : {std::pair{43, 240}, std::pair{320, 86}, std::pair{8, 8}}) {
        std::vector<uint32_t> before = game_frame(w, h, 0), px = before;
        recomp_runtime_ui_render_argb8888(ui_, px.data(), w, h, w * 4);
        EXPECT_EQ(px, before) << w << "x" << h;
    }
    std::vector<uint32_t> px = game_frame(320, 240, 0), before = px;
    recomp_runtime_ui_render_argb8888(ui_, px.data(), 320, 240, 320 * 4 - 4); // stride too short
    recomp_runtime_ui_render_argb8888(ui_, px.data(), 320, 0, 320 * 4);
    recomp_runtime_ui_render_argb8888(ui_, nullptr, 320, 240, 320 * 4);
    EXPECT_EQ(px, before);
    recomp_runtime_ui_close(ui_);
    recomp_runtime_ui_render_argb8888(ui_, px.data(), 320, 240, 320 * 4);
    EXPECT_EQ(px, before);

    // Text placed across every edge writes only inside the frame (the sanitizer watches the
    // rest); the padding words after each row stay.
    const int w = 20, h = 12, pad = 2;
    std::vector<uint32_t> small(size_t(w + pad) * h, 0x11223344u);
    for (const auto& [x, y] : {std::pair{-7, -3}, std::pair{15, 8}, std::pair{-2, 10}})
        draw_text(small.data(), w, h, (w + pad) * 4, x, y, 2, 0xFFFFFF, "W8#", 1000);
    for (int y = 0; y < h; ++y)
        for (int k = 0; k < pad; ++k)
            EXPECT_EQ(small[size_t(y) * (w + pad) + w + k], 0x11223344u);
}

// The footer's hint is wider than the panel at both usual frame sizes: it is broken into two
// whole lines between the panel's margins, each drawn as the font draws it alone, and the
// status line under it keeps its own rows.
TEST_F(RuntimeUiPixels, TheHintLineWrapsInsideThePanelAt320x240And640x480) {
    const std::string line1 = "UP/DOWN SELECT  LEFT/RIGHT CHANGE", line2 = "ENTER ACCEPT";
    for (const int w : {320, 640}) {
        SCOPED_TRACE(w);
        const int h = w * 3 / 4, g = h / 224, pw = std::min(244 * g, w - 12 * g);
        const int left = (w - pw) / 2 + 8 * g, right = (w - pw) / 2 + pw - 8 * g;
        ASSERT_GT(runtime_ui_text_width((line1 + "  " + line2).c_str(), g), right - left);
        recomp_runtime_ui_open(ui_);
        std::vector<uint32_t> px(size_t(w) * h, 0);
        recomp_runtime_ui_render_argb8888(ui_, px.data(), w, h, w * 4);
        // The same lines drawn alone on a clear frame, with nothing to cut them.
        std::vector<uint32_t> want(size_t(w) * h, 0);
        draw_text(want.data(), w, h, w * 4, left, h - 35 * g, g, 0xFFFFFF, line1.c_str(), w);
        draw_text(want.data(), w, h, w * 4, left, h - 26 * g, g, 0xFFFFFF, line2.c_str(), w);
        const uint32_t muted = 0xFF000000u | runtime_ui_palette("psx").muted;
        int lit = 0;
        for (int y = h - 35 * g; y < h - 19 * g; ++y)
            for (int x = left; x < right; ++x) {
                const bool ink = want[size_t(y) * w + x] != 0;
                lit += ink;
                EXPECT_EQ(px[size_t(y) * w + x] == muted, ink) << x << "," << y;
            }
        EXPECT_GT(lit, 40 * g * g);
        // Nothing of the hint is drawn right of the margin.
        for (int y = h - 35 * g; y < h - 19 * g; ++y)
            for (int x = right; x < w; ++x)
                EXPECT_NE(px[size_t(y) * w + x], muted) << x << "," << y;
        recomp_runtime_ui_close(ui_);
    }
}

TEST(RuntimeUiFont, GlyphRulesAndAdvance) {
    // 'A' and '0' as drawn rows; lower case as upper case; controls and braces as '?'.
    EXPECT_EQ(runtime_ui_glyph('A'), runtime_ui_glyph('a'));
    EXPECT_EQ(runtime_ui_glyph('\t'), runtime_ui_glyph('?'));
    EXPECT_EQ(runtime_ui_glyph('{'), runtime_ui_glyph('?'));
    const char* const a_rows[] = {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"};
    const int w = 12, h = 7;
    std::vector<uint32_t> px(size_t(w) * h, 0);
    // The two bytes of an e with acute accent are skipped without leaving a gap.
    draw_text(px.data(), w, h, w * 4, 0, 0, 1, 0x00FF00,
              "\xC3\xA9"
              "a0",
              w);
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(px[size_t(r) * w + c] != 0, a_rows[r][c] == '#') << r << "," << c;
    EXPECT_EQ(px[3 * w + 6], 0xFF00FF00u); // the zero's left column starts six to the right
    EXPECT_EQ(runtime_ui_text_width("HELLO", 2), 58);
    // A glyph whose five columns pass `right` is not drawn, nor any after it.
    std::vector<uint32_t> cut(size_t(w) * h, 0);
    draw_text(cut.data(), w, h, w * 4, 0, 0, 1, 0xFFFFFF, "AA", 10);
    for (int r = 0; r < 7; ++r)
        for (int c = 6; c < w; ++c)
            EXPECT_EQ(cut[size_t(r) * w + c], 0u);
}

} // namespace
