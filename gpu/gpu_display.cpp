// The displayed picture: its description, 24-bit upload tracking and single-pixel readout.
#include "gpu/gpu_internal.h"

#include "gpu/gr_backend.h"

#include "core/interrupts.h"
#include "core/frame_timing.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kCyclesPerDot[4] = {10, 8, 5, 4};
constexpr int kNominalWidth[4] = {256, 320, 512, 640};
constexpr int kVramRowBytes = GPU_VRAM_WIDTH * 2;
// The video clock's cycles per line and the lines per frame of each standard (NTSC, PAL).
constexpr uint32_t kVideoCyclesPerLine[2] = {3413, 3406};
constexpr uint32_t kLinesPerFrame[2] = {263, 314};
// A frame's CPU cycles: the NTSC frame is the clock's 60th of a second, and the video clock keeps
// the same pace against the CPU clock in both standards, so a PAL frame is as much longer as its
// beam is.
constexpr uint32_t frame_cycles(uint32_t standard) {
    const uint64_t ntsc = uint64_t(kLinesPerFrame[0]) * kVideoCyclesPerLine[0];
    const uint64_t beam = uint64_t(kLinesPerFrame[standard]) * kVideoCyclesPerLine[standard];
    return uint32_t((PSX_VBLANK_PERIOD_CYCLES * beam + ntsc / 2) / ntsc);
}
// A 15-bit pixel's five bits of each channel become the top five of its 8-bit channel.
inline uint32_t rgb15_to_argb(uint32_t p) {
    return 0xFF000000u | (p & 0x1Fu) << 19 | (p & 0x3E0u) << 6 | (p & 0x7C00u) >> 7;
}

// Eight pixels a step in the compiler's portable vectors (two SSE registers on x86-64), four
// times the pace of one at a time. `src` may lie inside `dst` from byte 2n on: each step loads
// its eight pixels before it stores, and its 32 bytes end before the next step's pixels.
typedef uint16_t Rgb15x8 __attribute__((vector_size(16)));
typedef uint32_t Argbx8 __attribute__((vector_size(32)));

void rgb15_to_argb_in_place(const uint16_t* src, uint32_t* dst, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        Rgb15x8 h;
        std::memcpy(&h, src + i, sizeof h);
        const Argbx8 p = __builtin_convertvector(h, Argbx8);
        const Argbx8 o = 0xFF000000u | (p & 0x1Fu) << 19 | (p & 0x3E0u) << 6 | (p & 0x7C00u) >> 7;
        std::memcpy(dst + i, &o, sizeof o);
    }
    for (; i < n; ++i)
        dst[i] = rgb15_to_argb(src[i]);
}

constexpr uint32_t kFrameCycles[2] = {frame_cycles(0), frame_cycles(1)};
static_assert(kFrameCycles[0] == PSX_VBLANK_PERIOD_CYCLES &&
              kFrameCycles[1] == PSX_VBLANK_PERIOD_CYCLES_PAL);
// The horizontal display range after a reset (0x200 .. 0xC00), used while the range is empty.
constexpr uint32_t kDefaultActiveCycles = 0xA00;

int dot_divider() {
    GpuCoreState* const gs = gpu_core();
    return gs->hres2 ? 7 : kCyclesPerDot[gs->hres1 & 3];
}

int display_width() {
    GpuCoreState* const gs = gpu_core();
    const int cycles = dot_divider();
    const int nominal = gs->hres2 ? 368 : kNominalWidth[gs->hres1 & 3];
    int width = nominal;
    if (gs->h_display_x2 > gs->h_display_x1) {
        width = ((int(gs->h_display_x2 - gs->h_display_x1) / cycles + 2) & ~3);
        if (width == 0) width = 4;
    }
    return std::min(width, 640);
}

// Byte i of VRAM row y, as a 24-bit display reads it.
uint8_t vram_byte(int y, int i) {
    const uint16_t p = vram[(y & 0x1FF) * GPU_VRAM_WIDTH + (i >> 1)];
    return uint8_t((i & 1) ? p >> 8 : p);
}

} // namespace

extern "C" int gpu_display_base_height(void) {
    GpuCoreState* const gs = gpu_core();
    const uint32_t lo = gs->video_mode ? 20 : 16, hi = gs->video_mode ? 308 : 256;
    const uint32_t y1 = std::min(std::max(gs->v_display_y1, lo), hi);
    const uint32_t y2 = std::min(std::max(gs->v_display_y2, lo), hi);
    return y1 < y2 ? int(y2 - y1) : 0;
}

extern "C" void gpu_get_display_timing(PsxBeamTiming* out) {
    GpuCoreState* const gs = gpu_core();
    const uint32_t standard = gs->video_mode & 1;
    const uint32_t per_line = kVideoCyclesPerLine[standard];
    const uint32_t lines = kLinesPerFrame[standard];
    // Outside the programmed display ranges the beam is blanked; a line always keeps some blank.
    uint32_t active = gs->h_display_x2 > gs->h_display_x1 ? gs->h_display_x2 - gs->h_display_x1
                                                          : kDefaultActiveCycles;
    active = std::min(active, per_line - 1);
    int height = gpu_display_base_height();
    if (height == 0) height = 240;
    out->lines_per_frame = lines;
    out->video_cycles_per_line = per_line;
    out->dot_divider = uint32_t(dot_divider());
    out->hblank_cycles = per_line - active;
    out->vblank_lines = lines - uint32_t(height);
}

extern "C" uint32_t gpu_frame_cycles(void) {
    return kFrameCycles[gpu_core()->video_mode & 1];
}

extern "C" void gpu_get_display_info(GPUDisplayInfo* info) {
    GpuCoreState* const gs = gpu_core();
    info->x = int32_t(gs->display_area_x);
    info->y = int32_t(gs->display_area_y);
    info->depth24 = int32_t(gs->display_depth & 1);
    info->disabled = int32_t(gs->display_disabled);
    info->width = display_width();
    int height = gpu_display_base_height();
    if (height == 0) height = 240;
    if (gs->vres == 1) height *= 2;
    info->height = std::min(height, int(GPU_VRAM_HEIGHT));
}

extern "C" void gpu_get_crtc_debug(uint32_t* x1, uint32_t* x2, uint32_t* y1, uint32_t* y2,
                                   uint32_t* h1, uint32_t* h2) {
    if (x1) *x1 = gpu_core()->h_display_x1;
    if (x2) *x2 = gpu_core()->h_display_x2;
    if (y1) *y1 = gpu_core()->v_display_y1;
    if (y2) *y2 = gpu_core()->v_display_y2;
    if (h1) *h1 = gpu_core()->hres1;
    if (h2) *h2 = gpu_core()->hres2;
}

extern "C" uint16_t* gpu_get_vram(void) {
    return vram;
}
extern "C" uint16_t* gpu_get_vram_ptr(void) {
    return vram;
}
extern "C" size_t gpu_get_vram_bytes(void) {
    return 0x100000;
}

extern "C" int gpu_display_is_depth24(void) {
    return int(gpu_core()->display_depth & 1);
}

extern "C" int gpu_depth24_rgb_limit(int x, int count) {
    GpuCoreState* const gs = gpu_core();
    if (count == 0 || !(gs->display_depth & 1)) return count;
    const int start = x & 0x3FF;
    if (gs->d24_upload_x1 == 0 || int(gs->d24_upload_x1) <= start) return 0;
    const int d = 2 * (int(gs->d24_upload_x1) - start);
    return d >= 3 ? std::min(d / 3, count) : 0;
}

extern "C" void gpu_depth24_upload_span_reset(void) {
    gpu_core()->d24_upload_x1 = 0;
}

extern "C" int gpu_depth24_present_hold_tick(void) {
    GpuCoreState* const gs = gpu_core();
    if (gs->d24_present_hold == 0) return 0;
    --gs->d24_present_hold;
    return 1;
}

extern "C" void gpu_depth24_on_savestate_loaded(void) {
    gpu_core()->d24_present_hold = 0;
}

extern "C" void gpu_depth24_present_row(const GPUDisplayInfo* info, int row, uint32_t* out,
                                        int count) {
    if (count <= 0) return;
    const int y = (info->y + row) & 0x1FF;
    const int b0 = (info->x * 2) & 0x7FE;
    // Only whole pixels before the end of the 2048-byte row; none starts at byte 2046.
    const int fit = b0 >= kVramRowBytes - 2 ? 0 : (kVramRowBytes - 3 - b0) / 3 + 1;
    const int n = std::min(count, fit);
    for (int i = 0; i < n; ++i) {
        const int b = b0 + 3 * i;
        out[i] = 0xFF000000u | uint32_t(vram_byte(y, b)) << 16 |
                 uint32_t(vram_byte(y, b + 1)) << 8 | vram_byte(y, b + 2);
    }
    for (int i = n; i < count; ++i)
        out[i] = 0xFF000000u;
}

extern "C" void gpu_display_pixel_rgb(const GPUDisplayInfo* info, int x, int y, uint8_t* r,
                                      uint8_t* g, uint8_t* b) {
    if (info->depth24) {
        const int o = (info->x & 0x3FF) * 2 + 3 * x;
        const int line = (info->y + y) & 0x1FF;
        if (o < 0 || o + 2 >= kVramRowBytes) {
            *r = *g = *b = 0;
            return;
        }
        *r = vram_byte(line, o);
        *g = vram_byte(line, o + 1);
        *b = vram_byte(line, o + 2);
        return;
    }
    const uint16_t p = gr_vram_read((info->x + x) & 0x3FF, (info->y + y) & 0x1FF);
    if (gpu_screen_map_pixel(p, r, g, b)) return;
    *r = uint8_t((p << 3) & 0xF8);
    *g = uint8_t((p >> 2) & 0xF8);
    *b = uint8_t((p >> 7) & 0xF8);
}

extern "C" uint32_t gpu_display_pixel_argb(const GPUDisplayInfo* info, int x, int y) {
    uint8_t r, g, b;
    gpu_display_pixel_rgb(info, x, y, &r, &g, &b);
    return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

extern "C" void gpu_display_frame_argb(const GPUDisplayInfo* info, uint32_t* out, int width,
                                       int height) {
    if (width <= 0 || height <= 0 || !out) return;
    if (info->depth24 || width > 1024 || height > 512) {
        for (int row = 0; row < height; row++)
            for (int col = 0; col < width; col++)
                out[size_t(row) * width + col] = gpu_display_pixel_argb(info, col, row);
        return;
    }
    // The 15-bit pixels are read into the back half of `out` and converted front to back: the
    // word written for pixel i never covers a pixel after i, so no buffer of its own is needed.
    uint16_t* const pixels = reinterpret_cast<uint16_t*>(out) + size_t(width) * height;
    gr_vram_transfer_out(info->x & 0x3FF, info->y & 0x1FF, width, height, pixels);
    const size_t n = size_t(width) * height;
    if (gpu_screen_map_active()) {
        for (size_t i = 0; i < n; ++i) {
            const uint16_t p = pixels[i];
            uint8_t r, g, b;
            if (!gpu_screen_map_pixel(p, &r, &g, &b)) {
                out[i] = rgb15_to_argb(p);
                continue;
            }
            out[i] = 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
        }
        return;
    }
    rgb15_to_argb_in_place(pixels, out, n);
}
