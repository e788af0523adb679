#pragma once
// Internal state and pixel machinery of the software rasterizer, shared by its source files.
#include "gpu/vram_dirty.h"
#include "render/sw_renderer.h"

#include <cstddef>
#include <cstdint>

namespace swr {

constexpr int kVramW = 1024;
constexpr int kVramH = 512;
constexpr int kWideSlots = 4;

struct State {
    uint16_t* vram = nullptr;
    int da_x1 = 0, da_y1 = 0, da_x2 = kVramW - 1, da_y2 = kVramH - 1;
    int semi_on = 0;
    int semi_mode = 0;
    int mask_set = 0;
    int mask_check = 0;
    unsigned tw_mask_x = 0, tw_mask_y = 0, tw_off_x = 0, tw_off_y = 0;
    // Command colour >> 3: 16 leaves a texel unchanged.
    uint8_t mod_r = 16, mod_g = 16, mod_b = 16;
    int raw_texture = 0;
    int filter = 0;
    // Sub-pixel positions (16.16) and perspective weights for the next triangle only.
    int precise_valid = 0;
    int32_t precise[6] = {};
    int persp_valid = 0;
    float persp_q[3] = {};
    uint32_t persp_count = 0;
};

struct UvLimits {
    int min_u = 0, min_v = 0, max_u = 255, max_v = 255;
};

extern State g_sw;
extern int g_scale;
extern uint16_t* g_hr;
extern int g_hr_w, g_hr_h;
extern UvLimits g_uv_lim;

// Wide surfaces: W x 512 native pixels (times the multiplier) around a guest frame buffer.
extern int g_wide_w, g_wide_off;
extern uint16_t* g_wide_surf[kWideSlots];
extern int g_wide_base[kWideSlots];
extern uint16_t* g_wide_cur;
extern int g_wide_cur_base;
void wide_free_all();

// One destination of a drawing pass: VRAM, the hi-res shadow or the current wide surface.
struct RasterTarget {
    uint16_t* px;
    int w, h;
    int mul;
    int cx1, cy1, cx2, cy2;
    bool native; // VRAM itself: writes are reported to dirty-row tracking
};

RasterTarget native_target();
RasterTarget hires_target();
RasterTarget wide_target();

// Horizontal stretch of the wide pass for backdrop primitives.
struct WideStretch {
    bool on = false;
    float centre = 0, factor = 1;
};
WideStretch wide_backdrop_stretch();
// Adds 0.5 with the value's sign and truncates.
int round_away(float v);
// n * P / 65536 for a 16.16 position, halves away from zero.
int scale_precise(int n, int32_t p);

inline uint16_t set_bit() {
    return g_sw.mask_set ? 0x8000 : 0;
}

inline uint16_t blend_pixels(uint16_t dst, uint16_t src, int mode) {
    int out = 0;
    for (int shift = 0; shift <= 10; shift += 5) {
        int b = (dst >> shift) & 31, f = (src >> shift) & 31, c;
        switch (mode & 3) {
        case 0:
            c = (b + f) >> 1;
            break;
        case 1:
            c = b + f > 31 ? 31 : b + f;
            break;
        case 2:
            c = b - f < 0 ? 0 : b - f;
            break;
        default:
            c = b + (f >> 2) > 31 ? 31 : b + (f >> 2);
            break;
        }
        out |= c << shift;
    }
    return static_cast<uint16_t>(out);
}

inline bool target_accepts(const RasterTarget& t, int x, int y) {
    return x >= 0 && x < t.w && y >= 0 && y < t.h && x >= t.cx1 && x <= t.cx2 && y >= t.cy1 &&
           y <= t.cy2;
}

// Column span [*x0, *x1) of a row that survives every position check; false when empty.
inline bool clip_span(const RasterTarget& t, int y, int* x0, int* x1) {
    if (y < 0 || y >= t.h || y < t.cy1 || y > t.cy2) return false;
    if (*x0 < t.cx1) *x0 = t.cx1;
    if (*x0 < 0) *x0 = 0;
    if (*x1 > t.cx2 + 1) *x1 = t.cx2 + 1;
    if (*x1 > t.w) *x1 = t.w;
    return *x0 < *x1;
}

inline void note_write(const RasterTarget& t, int y) {
    if (t.native) gpu_vram_dirty_mark_row(y);
}

// Untextured pixel at a position already checked: mask test, optional blend, mask set.
inline void put_checked(const RasterTarget& t, int x, int y, uint16_t color) {
    uint16_t* p = t.px + static_cast<size_t>(y) * t.w + x;
    if (g_sw.mask_check && (*p & 0x8000)) return;
    if (g_sw.semi_on) color = blend_pixels(*p, color, g_sw.semi_mode);
    *p = color | set_bit();
    note_write(t, y);
}

inline void put_pixel(const RasterTarget& t, int x, int y, uint16_t color) {
    if (target_accepts(t, x, y)) put_checked(t, x, y, color);
}

// Textured pixel at a checked position: 0x0000 is transparent, the texel's bit 15 selects
// blending and is written to VRAM as the texel has it (the set flag adds it to every pixel).
inline void put_textured_checked(const RasterTarget& t, int x, int y, uint16_t texel, int mr,
                                 int mg, int mb, int raw) {
    if (texel == 0) return;
    uint16_t* p = t.px + static_cast<size_t>(y) * t.w + x;
    if (g_sw.mask_check && (*p & 0x8000)) return;
    uint16_t color;
    if (raw) {
        color = texel & 0x7FFF;
    } else {
        int r = ((texel & 31) * mr) >> 4, g = (((texel >> 5) & 31) * mg) >> 4,
            b = (((texel >> 10) & 31) * mb) >> 4;
        color = static_cast<uint16_t>((r > 31 ? 31 : r) | (g > 31 ? 31 : g) << 5 |
                                      (b > 31 ? 31 : b) << 10);
    }
    if ((texel & 0x8000) && g_sw.semi_on) color = blend_pixels(*p, color, g_sw.semi_mode);
    *p = color | (texel & 0x8000) | set_bit();
    note_write(t, y);
}

inline void put_textured(const RasterTarget& t, int x, int y, uint16_t texel, int mr, int mg,
                         int mb, int raw) {
    if (target_accepts(t, x, y)) put_textured_checked(t, x, y, texel, mr, mg, mb, raw);
}

// A decoded texture page and CLUT position.
struct TexSource {
    int page_x, page_y, depth, clut_x, clut_y;
};

inline TexSource tex_source(int texpage, int clut_x, int clut_y) {
    return {(texpage & 0xF) * 64, (texpage & 0x10) ? 256 : 0, (texpage >> 7) & 3, clut_x, clut_y};
}

inline bool texture_window_active() {
    return g_sw.tw_mask_x || g_sw.tw_mask_y;
}

// Texel (u, v) of the page, always read from native VRAM.
inline uint16_t texel_fetch(const TexSource& s, unsigned u, unsigned v) {
    if (texture_window_active()) {
        u = (u & ~(g_sw.tw_mask_x * 8)) | ((g_sw.tw_off_x & g_sw.tw_mask_x) * 8);
        v = (v & ~(g_sw.tw_mask_y * 8)) | ((g_sw.tw_off_y & g_sw.tw_mask_y) * 8);
    }
    const uint16_t* vram = g_sw.vram;
    size_t row = static_cast<size_t>((s.page_y + v) & 511) * kVramW;
    if (s.depth >= 2) return vram[row + ((s.page_x + u) & 1023)];
    unsigned index;
    if (s.depth == 1) {
        uint16_t word = vram[row + ((s.page_x + u / 2) & 1023)];
        index = (word >> (8 * (u & 1))) & 0xFF;
    } else {
        uint16_t word = vram[row + ((s.page_x + u / 4) & 1023)];
        index = (word >> (4 * (u & 3))) & 0xF;
    }
    return vram[static_cast<size_t>(s.clut_y & 511) * kVramW + ((s.clut_x + index) & 1023)];
}

uint16_t texel_fetch(unsigned u, unsigned v, int texpage, int clut_x, int clut_y);
uint16_t texel_fetch_bilinear(const TexSource& s, float u, float v);

// Offset that centres a bilinear sample inside a target pixel of multiplier m.
inline float bilinear_offset(int m) {
    return m <= 0 ? 0.484375f : 0.5f / m - 1.0f / 64;
}

// 0xFFRRGGBB from a VRAM word; bit 15 is ignored.
inline uint32_t vram_to_rgb32(uint16_t p) {
    uint32_t r = p & 31, g = (p >> 5) & 31, b = (p >> 10) & 31;
    r = (r << 3) | (r >> 2);
    g = (g << 3) | (g >> 2);
    b = (b << 3) | (b >> 2);
    return 0xFF000000u | r << 16 | g << 8 | b;
}

inline uint32_t* out_row(uint32_t* out, int pitch, int i) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(out) +
                                       static_cast<ptrdiff_t>(pitch) * i);
}

} // namespace swr
