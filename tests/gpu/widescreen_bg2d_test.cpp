// Background column streaming: the widened column hooks worked by hand, and the full refill of a
// tile ring from a small map laid out in guest RAM.
#include "gpu/widescreen_bg2d.h"

#include "core/memory.h"
#include "core/session_values.h"
#include "gpu/widescreen.h"
#include "gpu/widescreen_config.h"
#include "gpu/widescreen_setup.h"
#include "gpu_fixture.h"

#include <cstring>

namespace {

// A small world: two layers, a 4-screen-wide map, a 64-column ring.
constexpr uint32_t kLayers = 0x80160000, kRing = 0x80170000, kMapWidth = 0x80168000;
constexpr uint32_t kLayerStride = 0x80168004, kMaps = 0x80169000, kTiles = 0x80180000;

class WidescreenBg2dTest : public GpuTest {
  protected:
    void SetUp() override {
        GpuTest::SetUp();
        saved_frame_ = psx_frame_count();
        psx_set_frame_count(0x53000000 + 1000 * ++s_run);
        gpu_write_gp1(0x08000001); // 320 pixels wide
        gpu_ws_configure(16, 9, 0, 0, 2);
        gpu_ws_set_full_2d(1);
        gpu_ws_forget_fmv_cache();
        gpu_ws_bg2d_configure(kLayers, kRing, kMapWidth, kLayerStride, 64, 2, 84, 500);
        gpu_ws_bg2d_set_parent_links(0);
        gpu_ws_kel7_set_freshfix(0);
        std::memset(ram + (kLayers & 0x1FFFFF), 0, 0x30000);
        std::memset(psx_memory()->scratchpad, 0, 16);
    }
    void TearDown() override {
        gpu_ws_configure(4, 3, 0, 0, 0);
        gpu_ws_set_full_2d(0);
        gpu_ws_kel7_set_freshfix(0);
        psx_set_frame_count(saved_frame_);
        GpuTest::TearDown();
    }
    static void put8(uint32_t a, uint8_t v) { ram[a & 0x1FFFFF] = v; }
    static void put16(uint32_t a, uint16_t v) { std::memcpy(ram + (a & 0x1FFFFF), &v, 2); }
    static void put32(uint32_t a, uint32_t v) { std::memcpy(ram + (a & 0x1FFFFF), &v, 4); }
    static uint16_t cell(uint32_t layer, uint32_t column, uint32_t row) {
        uint16_t v;
        std::memcpy(&v, ram + ((kRing + 64 * 64 * layer + 2 * (column + 64 * row)) & 0x1FFFFF), 2);
        return v;
    }
    // Layer 0 scrolled to (x, y) over screens 0..3; every tile entry names its screen, row and
    // column so a wrong read shows.
    static void build_world(int16_t x, int16_t y) {
        gpu_ws_bg2d_configure(kLayers, kRing, kMapWidth, kLayerStride, 64, 1, 84, 500);
        put16(kLayers + 10, uint16_t(x));
        put16(kLayers + 14, uint16_t(y));
        put8(kLayers + 77, 0);
        put8(kLayers + 78, 3);
        put8(kLayers + 82, 0xFF); // no parent
        put8(kMapWidth, 4);
        put16(kLayerStride, 16);
        for (uint32_t s = 0; s < 8; ++s)
            put8(kMaps + s, uint8_t(s + 1)); // screen numbers 1.. for two map rows
        for (uint32_t screen = 1; screen <= 8; ++screen)
            for (uint32_t row = 0; row < 16; ++row)
                for (uint32_t col = 0; col < 16; ++col)
                    put16(kTiles + 512 * screen + 32 * row + 2 * col,
                          uint16_t(screen << 8 | row << 4 | col));
        std::memcpy(psx_memory()->scratchpad + 4, &kMaps, 4);
        std::memcpy(psx_memory()->scratchpad + 8, &kTiles, 4);
    }
    uint64_t saved_frame_ = 0;
    static inline uint32_t s_run = 0;
};

TEST_F(WidescreenBg2dTest, HooksWidenByFourColumnsAt169) {
    ASSERT_EQ(ws_nw_offset(), 53);
    EXPECT_EQ(ws_bg2d_left_cols(), 4);
    EXPECT_EQ(psx_ws_bg2d_cols(21), 29);
    EXPECT_EQ(psx_ws_bg2d_startx(100), 36);
    EXPECT_EQ(psx_ws_bg2d_startcol(10, 63), 6);
    EXPECT_EQ(psx_ws_bg2d_startcol(2, 63), 62) << "wraps in the ring";
    EXPECT_EQ(psx_ws_bg2d_stream_left(0), -64);
    EXPECT_EQ(psx_ws_bg2d_stream_right(320), 384);
    EXPECT_EQ(psx_ws_bg2d_undercap(499, 10), 1) << "the configured cap while widened";
    EXPECT_EQ(psx_ws_bg2d_undercap(500, 1000), 0);
    EXPECT_EQ(psx_ws_kel7_bg_startcol(1), 61);
    EXPECT_EQ(psx_ws_kel7_bg_undercap(600), 0);
    EXPECT_EQ(psx_ws_kel7_bg_bufbase(0x80123456u), 0x80123456u);
}

TEST_F(WidescreenBg2dTest, OtherModesAndWideDisplaysKeepTheGamesValues) {
    struct Case {
        uint32_t display_mode;
        int mode;
    } cases[] = {{0x08000001, 1}, {0x08000002, 2}, {0x08000003, 2}}; // 16:9 mode 1; 512; 640
    for (const Case& c : cases) {
        gpu_write_gp1(c.display_mode);
        gpu_ws_configure(16, 9, 0, 0, c.mode);
        gpu_ws_forget_fmv_cache();
        EXPECT_EQ(ws_bg2d_left_cols(), 0) << c.display_mode << " width " << ws_disp_w();
        EXPECT_EQ(psx_ws_bg2d_cols(21), 21);
        EXPECT_EQ(psx_ws_bg2d_startx(100), 100);
        EXPECT_EQ(psx_ws_bg2d_undercap(600, 1000), 1) << "the game's own cap";
        EXPECT_EQ(psx_ws_kel7_bg_undercap(999), 1);
    }
}

TEST_F(WidescreenBg2dTest, RefillRebuildsTheRingFromTheMap) {
    build_world(20, 40);
    gpu_ws_kel7_set_freshfix(1);
    psx_ws_bg2d_cols(21); // remembers 21 native columns and refills for this frame
    // Columns j = -4 .. 24: x + 16j < 0 for j <= -2 (cleared), filled from j = -1 onward.
    EXPECT_EQ(gpu_ws_kel7_refill_cols(), 26u);
    // Pixel x 20 (j = 0): ring column 1, screen 1, tile column 1; y - 16 = 24 → ring and tile
    // row 1.
    EXPECT_EQ(cell(0, 1, 1), 0x0111);
    EXPECT_EQ(cell(0, 1, 2), 0x0121);
    // Pixel 20 + 16 * 16 = 276 lies in screen 2 (tile column 1).
    EXPECT_EQ(cell(0, 17, 1), 0x0211);
    uint32_t mismatches = 99;
    EXPECT_EQ(gpu_ws_kel7_validate(&mismatches), 21u * 18);
    EXPECT_EQ(mismatches, 0u);
    put16(kRing + 2 * (1 + 64 * 1), 0xDEAD);
    gpu_ws_kel7_validate(&mismatches);
    EXPECT_EQ(mismatches, 1u);
}

TEST_F(WidescreenBg2dTest, ColumnsLeftOfZeroAreClearedAndMissingPointersFillNothing) {
    build_world(0, 0);
    for (uint32_t c = 0; c < 64; ++c)
        put16(kRing + 2 * (c + 64 * 0), 0x7777);
    gpu_ws_kel7_set_freshfix(1);
    psx_ws_bg2d_cols(10);
    // j = -4 .. -1 are left of pixel 0: ring columns 60..63 cleared from row 0.
    EXPECT_EQ(cell(0, 63, 0), 0);
    EXPECT_EQ(cell(0, 60, 0), 0);
    EXPECT_EQ(cell(0, 0, 0), 0x0100) << "filled: screen 1, row 0, column 0";

    std::memset(psx_memory()->scratchpad + 4, 0, 4); // no map pointer
    psx_set_frame_count(psx_frame_count() + 1);
    psx_ws_bg2d_cols(10);
    EXPECT_EQ(gpu_ws_kel7_refill_cols(), 0u);
}

TEST_F(WidescreenBg2dTest, ParentScrollIsAddedOnlyForAValidParent) {
    build_world(32, 16);
    gpu_ws_bg2d_configure(kLayers, kRing, kMapWidth, kLayerStride, 64, 2, 84, 500);
    put16(kLayers + 84 + 10, 64); // layer 1 scrolled 64 right
    gpu_ws_bg2d_set_parent_links(1);
    put8(kLayers + 82, 1); // layer 0's parent is layer 1
    gpu_ws_kel7_set_freshfix(1);
    psx_ws_bg2d_cols(4);
    // Layer 0 at x 32 + 64 = 96: j = 0 is ring column 6, tile column 6.
    EXPECT_EQ(cell(0, 6, 0), 0x0106);
    for (uint8_t parent : {uint8_t(0xFF), uint8_t(2)}) {
        put8(kLayers + 82, parent);
        psx_set_frame_count(psx_frame_count() + 1);
        psx_ws_bg2d_cols(4);
        EXPECT_EQ(cell(0, 2, 0), 0x0102) << "no parent added for " << int(parent);
    }
}

} // namespace
