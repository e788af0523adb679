// GP0 VRAM commands (fill, copy, CPU-to-VRAM and VRAM-to-CPU set-up and commit) and the
// drawing-environment commands.
#include "core/layer_hooks.h"
#include "gpu/gpu_captures.h"
#include "gpu/gpu_internal.h"
#include "gpu/gpu_primitives.h"
#include "gpu/widescreen.h"

#include "gpu/gr_backend.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// The committed rectangle, row by row with row length w.
alignas(64) uint16_t vram_write_pixels[GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT];

// Copy and transfer sizes: 0 means the whole axis.
int size_w(uint32_t word) {
    // Ten bits hold 1 to 1023, so a width of 1024 has to travel as 0; either way the result is at
    // least 1.
    const int w = int(word & 0x3FF);
    return w == 0 ? GPU_VRAM_WIDTH : w;
}
// The height sits in the upper half of the word in nine bits: 0x00100020 gives 16 rows here and 32
// columns in size_w.
int size_h(uint32_t word) {
    const int h = int((word >> 16) & 0x1FF);
    return h == 0 ? GPU_VRAM_HEIGHT : h;
}

// Only an exact left edge among the first ws_fb_n entries counts; an x inside a buffer does not
// match.
bool is_display_framebuffer(uint32_t x) {
    GpuCoreState* const gs = gpu_core();
    for (uint32_t i = 0; i < gs->ws_fb_n; ++i)
        if (gs->ws_fb_base[i] == x) return true;
    return false;
}

// Native-wide: a fill of a displayed frame buffer also clears its wide margins.
void wide_clear_after_fill(int x, int y, int h, uint16_t c) {
    // The listed frame buffers are tried first and need no draw-area test; an unlisted x must pass
    // every check below.
    GpuCoreState* const gs = gpu_core();
    if (ws_layer()->mode != 2 || gpu_ws_present_native_43()) return;
    if (is_display_framebuffer(uint32_t(x))) {
        gr_wide_clear(x, y, h, c);
        return;
    }
    int32_t base_x = 0, vp_w = 0;
    // A display height of 0 or an empty viewport leaves nothing to compare with, so the margins
    // stay as they are.
    const int display_h = gpu_display_base_height();
    if (!ws_local_viewport_layout(&base_x, &vp_w, nullptr, nullptr) || vp_w <= 0 || display_h == 0)
        return;
    // With vres set the shown rows double, 240 becoming 480, and are capped at the VRAM height.
    const int shown_h = std::min(gs->vres ? display_h * 2 : display_h, int(GPU_VRAM_HEIGHT));
    // The fill must start exactly at the viewport's left edge, and the current draw area must
    // overlap the viewport's columns and the shown rows.
    if (int(gs->draw_area_right) >= base_x && int(gs->draw_area_left) < base_x + vp_w &&
        gs->draw_area_bottom >= gs->display_area_y &&
        gs->draw_area_top < gs->display_area_y + uint32_t(shown_h) && x == base_x)
        gr_wide_clear(x, y, h, c);
}

// Each corner command carries one corner, so the whole rectangle is sent each time: after 0xE3 the
// renderer holds the new top left with the old bottom right until 0xE4 arrives. The corner must be
// stored in the state before this call.
void changed_draw_area() {
    GpuCoreState* const gs = gpu_core();
    split_trace_note_draw_area();
    gr_set_draw_area(int(gs->draw_area_left), int(gs->draw_area_top), int(gs->draw_area_right),
                     int(gs->draw_area_bottom));
    ws_nw_sync_target();
}

} // namespace

extern "C" void gp0_exec_fill_rect(void) {
    GpuCoreState* const gs = gpu_core();
    const uint32_t pos = gs->gp0_cmd_buf[1], size = gs->gp0_cmd_buf[2];
    // Fills work in 16-pixel columns: x drops to a multiple of 16, so 0x3F becomes 0x30.
    const int x = int(pos & 0x3F0);
    const int y = int((pos >> 16) & 0x1FF);
    // The width rounds up to 16: 17 becomes 32 and 1023 becomes 1024. Unlike copies and transfers,
    // a 0 here stays 0, and so does a height of 0.
    const int w = int(((size & 0x3FF) + 15) & ~15u);
    const int h = int((size >> 16) & 0x1FF);
    const uint16_t c = gpu_color15(gs->gp0_cmd_buf[0]);
    gr_fill_rect(x, y, w, h, c);
    wide_clear_after_fill(x, y, h, c);
}

// Source, destination and size are words 1 to 3; the masks keep both corners inside VRAM, but the
// rectangle may still run past an edge.
void gp0_exec_copy(void) {
    GpuCoreState* const gs = gpu_core();
    const uint32_t src = gs->gp0_cmd_buf[1], dst = gs->gp0_cmd_buf[2], size = gs->gp0_cmd_buf[3];
    gr_copy_rect(int(src & 0x3FF), int((src >> 16) & 0x1FF), int(dst & 0x3FF),
                 int((dst >> 16) & 0x1FF), size_w(size), size_h(size));
}

// The transfer rectangle of a 0xA0 or 0xC0 packet, into the command's own cursor fields.
namespace {

// Resetting the column and row makes each transfer start at its first pixel, wherever the previous
// one stopped.
void take_transfer_rect(uint16_t* x, uint16_t* y, uint16_t* w, uint16_t* h, uint16_t* col,
                        uint16_t* row) {
    const uint32_t pos = gpu_core()->gp0_cmd_buf[1], size = gpu_core()->gp0_cmd_buf[2];
    *x = uint16_t(pos & 0x3FF);
    *y = uint16_t((pos >> 16) & 0x1FF);
    *w = uint16_t(size_w(size));
    *h = uint16_t(size_h(size));
    *col = *row = 0;
}

} // namespace

void gp0_exec_cpu_to_vram(void) {
    GpuCoreState* const gs = gpu_core();
    take_transfer_rect(&gs->vram_write_x, &gs->vram_write_y, &gs->vram_write_w, &gs->vram_write_h,
                       &gs->vram_write_col, &gs->vram_write_row);
    gpu_a0_history_open(gs->vram_write_x, gs->vram_write_y, gs->vram_write_w, gs->vram_write_h);
    // Counted in 32-bit words of two pixels, rounded up: 3 by 3 is 9 pixels and takes 5 words.
    gs->vram_write_remaining = (uint32_t(gs->vram_write_w) * gs->vram_write_h + 1) / 2;
    // From here GP0 is in the transfer state until gp0_commit_cpu_to_vram sets it back to idle.
    gs->gp0_state = GP0_CPU_TO_VRAM;
}

void gp0_exec_vram_to_cpu(void) {
    GpuCoreState* const gs = gpu_core();
    take_transfer_rect(&gs->vram_read_x, &gs->vram_read_y, &gs->vram_read_w, &gs->vram_read_h,
                       &gs->vram_read_col, &gs->vram_read_row);
    gpu_c0_history_open(gs->vram_read_x, gs->vram_read_y, gs->vram_read_w, gs->vram_read_h);
    // Reading is flagged on its own and gp0_state is left alone, unlike the upload.
    gs->vram_read_active = 1;
}

// Runs once the pixels are in vram: it gathers the rectangle from there into packed rows and hands
// it to the renderer, using the fields gp0_exec_cpu_to_vram set.
extern "C" void gp0_commit_cpu_to_vram(void) {
    GpuCoreState* const gs = gpu_core();
    const int x = gs->vram_write_x, y = gs->vram_write_y, w = gs->vram_write_w,
              h = gs->vram_write_h;
    for (int i = 0; i < h; ++i) {
        // Rows wrap at the bottom: y 510 with i 3 reads row 1.
        const uint16_t* row = vram + ((y + i) & 0x1FF) * GPU_VRAM_WIDTH;
        uint16_t* out = vram_write_pixels + i * w;
        if (x + w <= GPU_VRAM_WIDTH) {
            std::memcpy(out, row + x, size_t(w) * sizeof *out);
        } else {
            // A rectangle crossing the right edge goes on at column 0 of the same row: x 1020 with
            // w 8 reads 1020 to 1023, then 0 to 3.
            for (int j = 0; j < w; ++j)
                out[j] = row[(x + j) & 0x3FF];
        }
    }
    gr_vram_transfer_in(x, y, w, h, vram_write_pixels);
    // Keeps the furthest right edge of uploads at least 256 wide while the display depth bit is
    // set and no hold is running; wrapped columns do not count.
    if ((gs->display_depth & 1) && w >= 256 && gs->d24_present_hold == 0)
        gs->d24_upload_x1 =
            std::max(gs->d24_upload_x1, uint32_t(std::min(x + w, int(GPU_VRAM_WIDTH))));
    gs->gp0_state = GP0_IDLE;
    gs->vram_write_remaining = 0;
    // The hook comes last, after the renderer has the pixels and GP0 is idle again.
    g_layer_hooks.mods.vram_upload(x, y, w, h);
}

// Only the state fields change; nothing is sent to the renderer here. A low byte of 0x25 gives
// texpage_x 5, texpage_y 0 and semi_transparency 1.
extern "C" void gp0_exec_draw_mode(void) {
    GpuCoreState* const gs = gpu_core();
    const uint32_t w = gs->gp0_cmd_buf[0];
    gs->texpage_x = w & 0xF;
    gs->texpage_y = (w >> 4) & 1;
    gs->semi_transparency = (w >> 5) & 3;
    gs->texpage_colors = (w >> 7) & 3;
    gs->dither_enabled = (w >> 9) & 1;
    gs->draw_to_display = (w >> 10) & 1;
    gs->texture_disable = (w >> 11) & 1;
}

extern "C" void gp0_exec_draw_area_tl(void) {
    GpuCoreState* const gs = gpu_core();
    const uint32_t w = gs->gp0_cmd_buf[0];
    gs->draw_area_left = w & 0x3FF;
    gs->draw_area_top = (w >> 10) & 0x3FF;
    changed_draw_area();
}

extern "C" void gp0_exec_draw_area_br(void) {
    GpuCoreState* const gs = gpu_core();
    const uint32_t w = gs->gp0_cmd_buf[0];
    gs->draw_area_right = w & 0x3FF;
    gs->draw_area_bottom = (w >> 10) & 0x3FF;
    changed_draw_area();
}

extern "C" void gp0_exec_draw_offset(void) {
    GpuFrameStats* const fs = gpu_frame_stats();
    GpuCoreState* const gs = gpu_core();
    const uint32_t w = gs->gp0_cmd_buf[0];
    gs->draw_offset_x = gpu_sext11(w);
    gs->draw_offset_y = gpu_sext11(w >> 11);
    // Only the vertical offset is tracked. The vertical blank resets the range to its extremes, so
    // the first offset of a frame becomes both minimum and maximum.
    fs->draw_offset_min_this = std::min(fs->draw_offset_min_this, gs->draw_offset_y);
    fs->draw_offset_max_this = std::max(fs->draw_offset_max_this, gs->draw_offset_y);
    ++fs->draw_offset_cnt_this;
    gr_set_draw_offset(gs->draw_offset_x, gs->draw_offset_y);
}

// Chooses by the command's top byte; other values change nothing.
void gp0_exec_environment(void) {
    GpuCoreState* const gs = gpu_core();
    const uint32_t w = gs->gp0_cmd_buf[0];
    switch (w >> 24) {
    case 0xE1:
        gp0_exec_draw_mode();
        break;
    case 0xE2:
        // The low 20 bits are kept packed, and the renderer receives the same word.
        gs->texture_window_value = w & 0xFFFFF;
        gr_set_texture_window(gs->texture_window_value);
        break;
    case 0xE3:
        gp0_exec_draw_area_tl();
        break;
    case 0xE4:
        gp0_exec_draw_area_br();
        break;
    case 0xE5:
        gp0_exec_draw_offset();
        break;
    case 0xE6:
        gs->set_mask_bit = w & 1;
        gs->check_mask_bit = (w >> 1) & 1;
        gr_set_mask_bits(int(gs->set_mask_bit), int(gs->check_mask_bit));
        break;
    default:
        break;
    }
}
