// Background column streaming for native-wide mode. A game keeps, per background layer, a ring
// of tile entries (ring_cols columns of 16 pixels, 32 rows) that it refills as the camera
// scrolls, and draws one packet per visible column; these hooks widen its column count, start
// column, start x and streaming thresholds by L columns each side. Every guest read here is a
// side-effect-free peek: a misconfigured address must never pop a device FIFO.
#include "gpu/widescreen_bg2d.h"

#include <cstring>

#include "core/memory.h"
#include "core/session_values.h"
#include "gpu/gpu_internal.h"
#include "gpu/widescreen.h"
#include "gpu/widescreen_config.h"
#include "gpu/widescreen_setup.h"
#include "gpu/gr_backend.h"

namespace {

// The game's layer and ring layout (the defaults until the setup names others), the columns
// the game itself draws, and the refill of the columns the widening adds. No other file reads
// them.
struct Bg2dState {
    uint32_t layer_base = 0x800971F8;
    uint32_t ring_base = 0x800A21B8;
    uint32_t map_size_addr = 0x800CD338;
    // Guest address of a halfword that holds the byte distance between two layers' maps, not the
    // distance itself.
    uint32_t layer_stride_addr = 0x8008EC10;
    // Must be a power of two and a multiple of 16: column numbers are wrapped with ring_cols - 1,
    // and the tile column inside a screen is derived from the ring position.
    uint32_t ring_cols = 64;
    uint32_t layer_count = 3;
    uint32_t layer_struct_stride = 84;
    uint32_t packet_cap = 1000;
    int32_t parent_links = 0;
    // The count last passed to widen_cols(). While it is 0, gpu_ws_kel7_validate() checks nothing.
    int32_t native_cols = 0;
    // No real frame yet, so that frame 0 also gets its refill.
    uint32_t refill_frame = 0xFFFFFFFF;
    uint32_t refill_cols = 0;
    uint32_t void_generation = 0;
    // Off by default, which makes psx_ws_kel7_bg_refill_all() return without touching the ring.
    int32_t freshfix = 0;
};
Bg2dState s_bg2d;

constexpr int32_t kMaxWidth = 384;
// Used as a mask, so it must stay a power of two. 32 rows of 16 pixels hold two 256-pixel screens.
constexpr uint32_t kRingRows = 32;
uint32_t s_stage_frame = 0xFFFFFFFF;

uint32_t frame_now() {
    return static_cast<uint32_t>(psx_frame_count());
}

// Guest memory is little-endian: an address ending in 2 selects bits 16..23 of its word.
uint8_t peek8(uint32_t address) {
    return static_cast<uint8_t>(psx_ws_peek_word(address) >> (8 * (address & 3)));
}
uint16_t peek16(uint32_t address) {
    return static_cast<uint16_t>(psx_ws_peek_word(address) >> (8 * (address & 2)));
}

// Ring cells are written into RAM only (the ring lives there); anything else is left alone.
void poke16(uint32_t address, uint16_t value) {
    // Clears the segment bits and bit 0, so the write is always halfword-aligned.
    const uint32_t physical = address & 0x1FFFFFFE;
    // The RAM mirrors below 8 MB fold onto the one host array through the size mask.
    if (physical < 0x00800000) std::memcpy(ram + (physical & (PSX_RAM_SIZE - 1)), &value, 2);
}

// Prefers the local viewport's width and falls back to the display width when there is no such
// layout.
int32_t viewport_width() {
    int32_t width = 0;
    return ws_local_viewport_layout(nullptr, &width, nullptr, nullptr) ? width : ws_disp_w();
}

bool widened() {
    return ws_native_wide_active() && viewport_width() <= kMaxWidth;
}

// Scroll position in pixels, and the first and last 256-pixel map screen the layer covers, both
// inclusive.
struct Layer {
    int32_t x, y;
    int32_t first, last; // screen columns
};

uint32_t layer_record(uint32_t i) {
    return s_bg2d.layer_base + i * s_bg2d.layer_struct_stride;
}

// Reads one layer record. With parent links on, the parent's scroll is added to the layer's own,
// one level deep; a negative or out-of-range parent index means no parent.
Layer read_layer(uint32_t i) {
    const uint32_t rec = layer_record(i);
    Layer l{static_cast<int16_t>(peek16(rec + 10)), static_cast<int16_t>(peek16(rec + 14)),
            peek8(rec + 77), peek8(rec + 78)};
    if (s_bg2d.parent_links) {
        const int32_t parent = static_cast<int8_t>(peek8(rec + 82));
        if (parent >= 0 && uint32_t(parent) < s_bg2d.layer_count) {
            const uint32_t p = layer_record(uint32_t(parent));
            l.x += static_cast<int16_t>(peek16(p + 10));
            l.y += static_cast<int16_t>(peek16(p + 14));
        }
    }
    return l;
}

// One layer takes 32 rows * 2 bytes * ring_cols, hence 64 * ring_cols. With 64 columns, layer 1,
// column 2, row 3 lies 4096 + 2 * (2 + 192) = 4484 bytes into the ring.
uint32_t ring_cell(uint32_t layer, uint32_t column, uint32_t row) {
    return s_bg2d.ring_base + 64 * s_bg2d.ring_cols * layer + 2 * (column + s_bg2d.ring_cols * row);
}

enum class FillMode { Write, Check };

// One ring column from the map: 0 nothing done, 1 done, 2 the column lies outside the layer.
int fill_column(uint32_t layer, int32_t x, int32_t y, int32_t scroll_x, FillMode mode,
                uint32_t* checked, uint32_t* mismatches) {
    if (x < 0) return 0;
    const Layer l = read_layer(layer);
    if (x < 256 * l.first) return 2;
    int32_t s = x / 256;
    // Past the last screen the map repeats from the first. With screens 0..1, x = 600 is screen 2
    // and becomes 0. Once the scroll itself has reached the layer's end at 512, there is no wrap
    // and the column counts as outside.
    if (s > l.last) {
        if (256 * (l.last + 1) <= scroll_x) return 2;
        s -= l.last - l.first + 1;
    }
    const uint32_t map_width = peek8(s_bg2d.map_size_addr);
    // The map and tile pointers are read from the scratchpad. A zero in either, or a zero map
    // width, ends the call before anything is written.
    const uint32_t maps = psx_ws_peek_word(0x1F800004);
    const uint32_t tiles = psx_ws_peek_word(0x1F800008);
    if (map_width == 0 || maps == 0 || tiles == 0) return 0;
    const uint32_t span = 16 * s_bg2d.ring_cols;
    // c is the column in the ring and t the column inside a 16-tile screen. With 64 ring columns,
    // x = 600 gives c = 37 and t = 5.
    const uint32_t c = ((uint32_t(x) % span) / 16) & (s_bg2d.ring_cols - 1);
    const uint32_t t = ((uint32_t(x) % span) / 16) & 15;
    const uint32_t y0 = uint32_t(y < 0 ? 0 : y);
    uint32_t r = (y0 / 16) & (kRingRows - 1);
    uint32_t v = (y0 / 16) & 15;
    uint32_t q = y0 / 256;
    const uint32_t layer_map = maps + layer * peek16(s_bg2d.layer_stride_addr);
    auto screen_at = [&](uint32_t row) { return peek8(layer_map + uint32_t(s) + row * map_width); };
    uint32_t screen = screen_at(q);
    // Callers pass y one tile above the scroll position. When that is negative it is clamped to 0,
    // and one cell fewer is needed.
    const int cells = y < 0 ? 17 : 18;
    for (int i = 0; i < cells; ++i) {
        // A screen is 16 by 16 halfword entries: 512 bytes, 32 per row.
        const uint16_t entry = peek16(tiles + 512 * screen + 32 * v + 2 * t);
        const uint32_t cell = ring_cell(layer, c, r);
        if (mode == FillMode::Write) {
            poke16(cell, entry);
        } else {
            if (checked) ++*checked;
            if (mismatches && peek16(cell) != entry) ++*mismatches;
        }
        // Below a screen's sixteenth row the column goes on in the screen underneath, one map row
        // further down.
        if (++v == 16) {
            v = 0;
            screen = screen_at(++q);
        }
        r = (r + 1) & (kRingRows - 1);
    }
    return 1;
}

// Zeroes the rows fill_column() would write for the same layer. It takes the unshifted y and
// subtracts the 16 itself, so the row count and start row agree with a fill called with y - 16.
void clear_column(uint32_t layer, uint32_t ring_column, int32_t y) {
    const int rows = y >= 16 ? 18 : 17;
    uint32_t r = uint32_t((y - 16 < 0 ? 0 : y - 16) / 16) & (kRingRows - 1);
    for (int i = 0; i < rows; ++i) {
        poke16(ring_cell(layer, ring_column, r), 0);
        r = (r + 1) & (kRingRows - 1);
    }
}

void refill_once_per_frame() {
    const uint32_t frame = frame_now();
    if (frame == s_bg2d.refill_frame) return;
    // Several hooks can ask for the refill in one frame; recording the frame lets just the first
    // do the work.
    s_bg2d.refill_frame = frame;
    psx_ws_kel7_bg_refill_all();
}

int32_t widen_cols(int32_t n) {
    // Must be stored before the refill, which uses it to decide how many columns to rebuild.
    s_bg2d.native_cols = n;
    refill_once_per_frame();
    return n + 2 * ws_bg2d_left_cols();
}

// The widened layer needs more packets than the game's own limit allows, so packet_cap takes over
// while columns are added. The cap is widened to 64 bits because an unsigned comparison would turn
// a negative count into a huge one.
int32_t undercap(int32_t count, int32_t game_cap) {
    return ws_bg2d_left_cols() > 0 ? count < int64_t{s_bg2d.packet_cap} : count < game_cap;
}

} // namespace

extern "C" {

// Takes the values as they are, without checks, so the caller must keep ring_cols within the rule
// above.
void gpu_ws_bg2d_configure(uint32_t layer_base, uint32_t ring_base, uint32_t map_size_addr,
                           uint32_t layer_stride_addr, uint32_t ring_cols, uint32_t layer_count,
                           uint32_t layer_struct_stride, uint32_t packet_cap) {
    s_bg2d.layer_base = layer_base;
    s_bg2d.ring_base = ring_base;
    s_bg2d.map_size_addr = map_size_addr;
    s_bg2d.layer_stride_addr = layer_stride_addr;
    s_bg2d.ring_cols = ring_cols;
    s_bg2d.layer_count = layer_count;
    s_bg2d.layer_struct_stride = layer_struct_stride;
    s_bg2d.packet_cap = packet_cap;
}

int gpu_ws_bg2d_set_parent_links(int on) {
    s_bg2d.parent_links = on ? 1 : 0;
    return s_bg2d.parent_links;
}

int32_t ws_bg2d_left_cols(void) {
    if (!widened()) return 0;
    const int32_t offset = ws_nw_offset();
    // Rounds up so that a partly visible column is drawn too: an offset of 53 pixels gives 68 / 16
    // = 4 columns.
    return offset > 0 ? (offset + 15) / 16 : 0;
}

int32_t psx_ws_bg2d_cols(int32_t n) {
    return widen_cols(n);
}

int32_t psx_ws_bg2d_startcol(int32_t c, int32_t mask) {
    refill_once_per_frame();
    // The mask wraps a start left of column 0 to the ring's far end: c = 2 with 4 extra columns
    // and mask 63 gives 62.
    return mask & (c - ws_bg2d_left_cols());
}

// Moves by whole columns, not by the pixel offset, to stay in step with the start column: 4 extra
// columns shift x by 64.
int32_t psx_ws_bg2d_startx(int32_t x) {
    return x - 16 * ws_bg2d_left_cols();
}

int32_t psx_ws_bg2d_stream_left(int32_t x) {
    return x - 16 * ws_bg2d_left_cols();
}

int32_t psx_ws_bg2d_stream_right(int32_t x) {
    return x + 16 * ws_bg2d_left_cols();
}

int32_t psx_ws_bg2d_undercap(int32_t count, int32_t game_cap) {
    return undercap(count, game_cap);
}

int32_t psx_ws_kel7_bg_cols(int32_t n) {
    return widen_cols(n);
}

int32_t psx_ws_kel7_bg_startcol(int32_t c) {
    refill_once_per_frame();
    // Same as psx_ws_bg2d_startcol() with the mask fixed for a ring of 64 columns.
    return (c - ws_bg2d_left_cols()) & 0x3F;
}

int32_t psx_ws_kel7_bg_startx(int32_t x) {
    return psx_ws_bg2d_startx(x);
}

int32_t psx_ws_kel7_bg_stream_left(int32_t x) {
    return psx_ws_bg2d_stream_left(x);
}

int32_t psx_ws_kel7_bg_stream_right(int32_t x) {
    return psx_ws_bg2d_stream_right(x);
}

int32_t psx_ws_kel7_bg_undercap(int32_t count) {
    return undercap(count, 1000);
}

uint32_t psx_ws_kel7_bg_bufbase(uint32_t address) {
    return address;
}

void psx_ws_kel7_bg_stage_init(void) {
    GpuCoreState* const gs = gpu_core();
    if (!ws_layer()->clear_reveal || ws_layer()->mode != 2) return;
    const uint32_t frame = frame_now();
    // Repeated calls within a frame clear the margins just once.
    if (frame == s_stage_frame) return;
    s_stage_frame = frame;
    ++s_bg2d.void_generation;
    // A new stage must not show the last stage's columns in the wide margins.
    for (uint32_t i = 0; i < gs->ws_fb_n && i < 4; ++i)
        gr_wide_clear_margins(static_cast<int>(gs->ws_fb_base[i]), 0, 512, 0, 3);
}

void psx_ws_kel7_bg_refill_all(void) {
    const int32_t extra = ws_bg2d_left_cols();
    if (!s_bg2d.freshfix || !widened() || extra <= 0) return;
    s_bg2d.refill_cols = 0;
    for (uint32_t layer = 0; layer < s_bg2d.layer_count; ++layer) {
        const Layer l = read_layer(layer);
        // Covers the same span the widened draw uses: 21 native and 4 extra columns run from -4 to
        // 24, 29 in all.
        for (int32_t j = -extra; j < s_bg2d.native_cols + extra; ++j) {
            const int32_t px = l.x + 16 * j;
            // Nothing exists left of the map, so these ring columns are zeroed; otherwise they
            // would show tiles left from an earlier use of the same ring slot.
            if (px < 0) {
                clear_column(layer, uint32_t(l.x / 16 + j) & (s_bg2d.ring_cols - 1), l.y);
            } else if (fill_column(layer, px, l.y - 16, l.x, FillMode::Write, nullptr, nullptr)) {
                ++s_bg2d.refill_cols;
            }
        }
    }
}

int gpu_ws_kel7_set_freshfix(int on) {
    s_bg2d.freshfix = on ? 1 : 0;
    return s_bg2d.freshfix;
}

int gpu_ws_kel7_freshfix_get(void) {
    return s_bg2d.freshfix;
}

uint32_t gpu_ws_kel7_refill_cols(void) {
    return s_bg2d.refill_cols;
}

// Compares without writing, and only over the game's own columns, not the added ones.
uint32_t gpu_ws_kel7_validate(uint32_t* mismatches) {
    uint32_t checked = 0;
    if (mismatches) *mismatches = 0;
    for (uint32_t layer = 0; layer < s_bg2d.layer_count; ++layer) {
        const Layer l = read_layer(layer);
        for (int32_t j = 0; j < s_bg2d.native_cols; ++j)
            fill_column(layer, l.x + 16 * j, l.y - 16, l.x, FillMode::Check, &checked, mismatches);
    }
    return checked;
}

} // extern "C"
