// The GPU's register face: state, reset, GPUSTAT, GPUREAD and the GP1 display-control port.
#include "config/game_workarounds.h"
#include "gpu/gpu_bus_device.h"
#include "gpu/gpu_captures.h"
#include "gpu/gpu_internal.h"
#include "gpu/vram_dirty.h"
#include "gpu/widescreen.h"

#include "config/env_switch.h"
#include "core/event_queue.h"
#include "core/interrupts.h"
#include "gpu/gr_backend.h"
#include "core/event_record.h"
#include "trace/fatal_halt.h"
#include "platform/lazy_array.h"

#include <cstdio>
#include <cstring>

extern "C" {
// Guest VRAM, one 16-bit pixel per element. gpu_reset_state clears it and hands it to gr_init,
// while pixel reads such as next_download_pixel go through gr_vram_read instead of indexing the
// array.
alignas(64) uint16_t vram[GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT];
}

namespace {

// The registers as at power-on: the display off, its default ranges, no GP0 source address.
constexpr GpuCoreState power_on_state() {
    // Value-initialisation zeroes every field not set below. gpu_reset_state repeats these same
    // defaults by hand, so a changed power-on value has to be changed there too.
    GpuCoreState s{};
    s.display_disabled = 1;
    s.h_display_x1 = 0x200;
    s.h_display_x2 = 0xC00;
    s.v_display_y1 = 0x10;
    s.v_display_y2 = 0x100;
    s.gp0_next_source_addr = s.gp0_cmd_source_addr = 0xFFFFFFFFu;
    return s;
}

// Constant initialisation means the registers hold their power-on values before any dynamic
// initialiser runs, so a pointer from gpu_core() is usable even ahead of gpu_init.
constinit GpuCoreState s_gpu = power_on_state();

constexpr uint32_t kPollWrap = 1000;
constexpr uint16_t kEventPollVblank = 10;

bool pollhack_enabled() {
    return psx_game_workaround_on(PSX_WORKAROUND_VBLANK_POLL, 0);
}

// A guest that busy-waits on GPUSTAT sees a vertical blank every thousand reads when asked.
void note_gpustat_poll() {
    // Reads 1 to 999 return here and the 1000th falls through. The counter wraps whether or not
    // the workaround is on, so it stays below kPollWrap between calls.
    if (++s_gpu.gpustat_poll_count < kPollWrap) return;
    s_gpu.gpustat_poll_count = 0;
    if (!pollhack_enabled()) return;
    ++gpu_frame_stats()->gpustat_pollhack_vblanks;
    // The field flips before gpu_read_gpustat assembles its word, so the read that trips the
    // counter already returns the changed bit 31.
    s_gpu.odd_field ^= 1;
    psx_irq_raise(PSX_IRQ_VBLANK, 0);
    event_ring_record_aux(kEventPollVblank, 16, 0xFFFFFFFFu);
}

// Two pixels of the running VRAM-to-CPU transfer, one per call.
uint16_t next_download_pixel() {
    // The masks wrap the address at the right and bottom edges of VRAM: with vram_read_x 1020 and
    // column 5 the pixel comes from x 1, on the same row.
    const uint16_t p = gr_vram_read((s_gpu.vram_read_x + s_gpu.vram_read_col) & 0x3FF,
                                    (s_gpu.vram_read_y + s_gpu.vram_read_row) & 0x1FF);
    // The cursor moves after the read, along the row and then down. A 3x2 transfer clears
    // vram_read_active on its sixth call, which is how gpu_read_gpuread learns that no pixel is
    // left.
    if (++s_gpu.vram_read_col >= s_gpu.vram_read_w) {
        s_gpu.vram_read_col = 0;
        if (++s_gpu.vram_read_row >= s_gpu.vram_read_h) s_gpu.vram_read_active = 0;
    }
    return p;
}

void remember_display_framebuffer(uint32_t x) {
    // A base already in the list keeps its place, so the list is ordered by first sighting and not
    // by latest use.
    for (uint32_t i = 0; i < s_gpu.ws_fb_n; ++i)
        if (s_gpu.ws_fb_base[i] == x) return;
    if (s_gpu.ws_fb_n < 4) {
        s_gpu.ws_fb_base[s_gpu.ws_fb_n++] = x;
        return;
    }
    // The list is full, so the oldest base drops out: 0, 320, 640, 704 followed by 512 becomes
    // 320, 640, 704, 512.
    std::memmove(s_gpu.ws_fb_base, s_gpu.ws_fb_base + 1, 3 * sizeof s_gpu.ws_fb_base[0]);
    s_gpu.ws_fb_base[3] = x;
}

void set_vertical_range(uint32_t p) {
    // Two 10-bit lines share the word: 0x40010 gives y1 = 0x10 and y2 = 0x100, a height of 240. An
    // inverted range counts as height 0 rather than wrapping to a huge unsigned number.
    const uint32_t y1 = p & 0x3FF, y2 = (p >> 10) & 0x3FF;
    const uint32_t h = y2 >= y1 ? y2 - y1 : 0;
    // A new height in 24-bit mode means the old picture no longer fits the span seen so far.
    if (s_gpu.display_depth & 1 && s_gpu.d24_prev_disp_h != 0 && s_gpu.d24_prev_disp_h != h) {
        s_gpu.d24_upload_x1 = 0;
        s_gpu.d24_present_hold = 3;
    }
    s_gpu.v_display_y1 = y1;
    s_gpu.v_display_y2 = y2;
    // An empty or inverted range is not remembered, so the next real height is compared with the
    // last real one.
    if (y2 > y1) s_gpu.d24_prev_disp_h = h;
}

void set_display_mode(uint32_t p) {
    s_gpu.hres1 = p & 3;
    s_gpu.vres = (p >> 2) & 1;
    s_gpu.video_mode = (p >> 3) & 1;
    const uint32_t depth = (p >> 4) & 1;
    // This must compare before the next line stores the new depth. Repeating the same mode keeps
    // the upload span gathered so far; only a real change of depth discards it.
    if (depth != s_gpu.display_depth) s_gpu.d24_upload_x1 = 0;
    s_gpu.display_depth = depth;
    s_gpu.vertical_interlace = (p >> 5) & 1;
    // Without interlacing GPUSTAT bit 13 must read 0, so a field left over from interlaced mode is
    // dropped.
    if (!s_gpu.vertical_interlace) s_gpu.interlace_field = 0;
    s_gpu.hres2 = (p >> 6) & 1;
    s_gpu.reverse_flag = (p >> 7) & 1;
}

void latch_gpu_info(uint32_t p) {
    // Only the low four bits select. Selectors without a case of their own leave the latch as it
    // was, so the next GPUREAD returns the previous value.
    switch (p & 0xF) {
    case 2:
        s_gpu.gpuread_latch = s_gpu.texture_window_value;
        break;
    case 3:
        s_gpu.gpuread_latch = s_gpu.draw_area_top << 10 | s_gpu.draw_area_left;
        break;
    case 4:
        s_gpu.gpuread_latch = s_gpu.draw_area_bottom << 10 | s_gpu.draw_area_right;
        break;
    case 5:
        // Both offsets are signed, so each is cut to its 11-bit field to keep sign bits out of its
        // neighbour: x = -1, y = 2 gives 0x1000 | 0x7FF = 0x17FF.
        s_gpu.gpuread_latch = ((uint32_t(s_gpu.draw_offset_y) << 11) & 0x3FF800) |
                              (uint32_t(s_gpu.draw_offset_x) & 0x7FF);
        break;
    case 7:
        s_gpu.gpuread_latch = 2;
        break;
    case 8:
        s_gpu.gpuread_latch = 0;
        break;
    default:
        break;
    }
}

} // namespace

// The format must consume exactly two unsigned 32-bit values, the command first and the whole word
// second. A reason longer than 95 characters is cut.
extern "C" void gpu_halt_command(const char* format, uint32_t command, uint32_t word) {
    char reason[96];
    std::snprintf(reason, sizeof reason, format, command, word);
    psx_fatal_halt(reason);
}

// This is the one live instance and not a copy: the snapshot code reads and stores registers
// straight through this pointer.
extern "C" GpuCoreState* gpu_core(void) {
    return &s_gpu;
}

extern "C" void gpu_init(void) {
    gpu_bus_device_install();
    GpuFrameStats* const fs = gpu_frame_stats();
    // The reset leaves the list of displayed frame buffers and the opcode counts alone, which is
    // why the lines after it clear them separately.
    gpu_reset_state(1);
    // A fresh GPU has displayed no frame buffer yet, nor run any command.
    s_gpu.ws_fb_n = 0;
    std::memset(fs->gp0_opcode_count, 0, sizeof fs->gp0_opcode_count);
}

extern "C" void gpu_reset_state(int clear_vram) {
    // GP1 command 0x00 passes 0 here, so a guest reset puts the registers back but keeps the
    // picture in VRAM. When memory is cleared, that happens before gr_init receives it.
    if (clear_vram) {
        platform::zero_pages(vram, sizeof vram);
        gpu_vram_dirty_mark_all();
    }
    gr_init(vram);

    // Any half-collected packet, poly-line or transfer is abandoned here, so the next GP0 word is
    // taken as a new command.
    s_gpu.gp0_state = GP0_IDLE;
    s_gpu.gp0_words_collected = s_gpu.gp0_words_needed = 0;
    std::memset(s_gpu.gp0_cmd_buf, 0, sizeof s_gpu.gp0_cmd_buf);
    s_gpu.gp0_next_source_addr = s_gpu.gp0_cmd_source_addr = 0xFFFFFFFFu;
    s_gpu.polyline_color = s_gpu.polyline_prev_c = 0;
    s_gpu.polyline_prev_x = s_gpu.polyline_prev_y = 0;
    s_gpu.polyline_semi_trans = s_gpu.polyline_has_prev = 0;
    s_gpu.vram_write_x = s_gpu.vram_write_y = s_gpu.vram_write_w = s_gpu.vram_write_h =
        s_gpu.vram_write_col = s_gpu.vram_write_row = 0;
    s_gpu.vram_write_remaining = 0;
    s_gpu.vram_read_active = 0;
    s_gpu.vram_read_x = s_gpu.vram_read_y = s_gpu.vram_read_w = s_gpu.vram_read_h =
        s_gpu.vram_read_col = s_gpu.vram_read_row = 0;

    s_gpu.texpage_x = s_gpu.texpage_y = s_gpu.semi_transparency = s_gpu.texpage_colors =
        s_gpu.dither_enabled = 0;
    s_gpu.draw_to_display = s_gpu.set_mask_bit = s_gpu.check_mask_bit = s_gpu.interlace_field =
        s_gpu.reverse_flag = 0;
    s_gpu.texture_disable = 0;
    s_gpu.draw_area_left = s_gpu.draw_area_top = s_gpu.draw_area_right = s_gpu.draw_area_bottom = 0;
    s_gpu.draw_offset_x = s_gpu.draw_offset_y = 0;
    s_gpu.texture_window_value = 0;
    s_gpu.hres2 = s_gpu.hres1 = s_gpu.vres = s_gpu.video_mode = s_gpu.display_depth =
        s_gpu.vertical_interlace = 0;
    s_gpu.display_disabled = 1;
    s_gpu.irq1_flag = 0;
    s_gpu.dma_direction = 0;
    s_gpu.odd_field = 0;
    s_gpu.display_area_x = s_gpu.display_area_y = 0;
    s_gpu.h_display_x1 = 0x200;
    s_gpu.h_display_x2 = 0xC00;
    s_gpu.v_display_y1 = 0x10;
    s_gpu.v_display_y2 = 0x100;
    s_gpu.gpuread_latch = 0;
    s_gpu.gpustat_poll_count = 0;
    s_gpu.d24_upload_x1 = s_gpu.d24_present_hold = s_gpu.d24_prev_disp_h = 0;

    ws_split_screen()->now = SplitTrace{0, 0, 0, 0};
    ws_split_screen()->left_age = ws_split_screen()->right_age = 255;
    ws_split_screen()->display_w = ws_split_screen()->display_h = 0;
    gpu_ws_forget_fmv_cache();
}

extern "C" uint32_t gpu_read_gpustat(void) {
    // Reading has a side effect: each call advances the poll counter and may raise a vertical
    // blank, so a debugger or trace that calls this changes what the guest sees.
    note_gpustat_poll();
    // Each register is masked to its width before shifting, so a stray high bit cannot spill into
    // the next field. Straight after a reset the word is 0x14800000: bits 23, 26 and 28.
    uint32_t s = s_gpu.texpage_x & 15;
    s |= (s_gpu.texpage_y & 1) << 4;
    s |= (s_gpu.semi_transparency & 3) << 5;
    s |= (s_gpu.texpage_colors & 3) << 7;
    s |= (s_gpu.dither_enabled & 1) << 9;
    s |= (s_gpu.draw_to_display & 1) << 10;
    s |= (s_gpu.set_mask_bit & 1) << 11;
    s |= (s_gpu.check_mask_bit & 1) << 12;
    s |= (s_gpu.interlace_field & 1) << 13;
    s |= (s_gpu.reverse_flag & 1) << 14;
    s |= (s_gpu.texture_disable & 1) << 15;
    s |= (s_gpu.hres2 & 1) << 16;
    s |= (s_gpu.hres1 & 3) << 17;
    s |= (s_gpu.vres & 1) << 19;
    s |= (s_gpu.video_mode & 1) << 20;
    s |= (s_gpu.display_depth & 1) << 21;
    s |= (s_gpu.vertical_interlace & 1) << 22;
    s |= (s_gpu.display_disabled & 1) << 23;
    s |= (s_gpu.irq1_flag & 1) << 24;
    // Bit 25 is set for any non-zero DMA direction, while bits 29 and 30 carry the direction
    // itself.
    s |= (s_gpu.dma_direction != 0 ? 1u : 0u) << 25;
    s |= 1u << 26;
    s |= (s_gpu.vram_read_active ? 1u : 0u) << 27;
    s |= 1u << 28;
    s |= (s_gpu.dma_direction & 3) << 29;
    s |= (s_gpu.odd_field & 1) << 31;
    return s;
}

extern "C" uint32_t gpu_read_gpuread(void) {
    // With no transfer running, the read returns the latch, filled by a GP1 info request or by the
    // last word downloaded.
    if (!s_gpu.vram_read_active) return s_gpu.gpuread_latch;
    uint32_t word = next_download_pixel();
    // The first pixel may have ended the transfer. With an odd pixel count the last word carries
    // one pixel and a zero upper half: a 3x1 download takes two reads.
    if (s_gpu.vram_read_active) word |= uint32_t(next_download_pixel()) << 16;
    gpu_c0_history_word(word);
    if (!s_gpu.vram_read_active) gpu_c0_history_close();
    s_gpu.gpuread_latch = word;
    return word;
}

extern "C" void gpu_write_gp1(uint32_t word) {
    // The display mode sets the frame's length and the beam the root counters count.
    const PsxEventRescheduleOnExit moved{PSX_EVENT_BIT(PSX_EVENT_VBLANK) |
                                         PSX_EVENT_BIT(PSX_EVENT_TIMERS)};
    // Only six command bits count, so 0x45 acts as 0x05. Parameters are the low 24 bits.
    const uint32_t command = (word >> 24) & 0x3F;
    const uint32_t p = word & 0xFFFFFF;
    switch (command) {
    case 0x00:
        gpu_reset_state(0);
        break;
    case 0x01:
        // Only command collection and the upload counter are dropped; drawing registers and
        // display settings stay.
        s_gpu.gp0_state = GP0_IDLE;
        s_gpu.gp0_words_collected = s_gpu.gp0_words_needed = 0;
        s_gpu.vram_write_remaining = 0;
        break;
    case 0x02:
        s_gpu.irq1_flag = 0;
        break;
    case 0x03: {
        const uint32_t disabled = p & 1;
        // The margins are cleared only when the display goes from on to off, so the old
        // display_disabled has to be tested before it is overwritten below.
        if (!s_gpu.display_disabled && disabled && ws_layer()->clear_reveal &&
            ws_layer()->mode == 2)
            for (uint32_t i = 0; i < s_gpu.ws_fb_n; ++i)
                gr_wide_clear_margins(int(s_gpu.ws_fb_base[i]), 0, 512, 0, 3);
        s_gpu.display_disabled = disabled;
        break;
    }
    case 0x04:
        s_gpu.dma_direction = p & 3;
        break;
    case 0x05:
        s_gpu.display_area_x = p & 0x3FF;
        s_gpu.display_area_y = (p >> 10) & 0x1FF;
        remember_display_framebuffer(s_gpu.display_area_x);
        break;
    case 0x06:
        s_gpu.h_display_x1 = p & 0xFFF;
        s_gpu.h_display_x2 = (p >> 12) & 0xFFF;
        break;
    case 0x07:
        set_vertical_range(p);
        break;
    case 0x08:
        set_display_mode(p);
        break;
    default:
        // All of 0x10 to 0x1F are info requests. What remains, 0x09 to 0x0F and 0x20 to 0x3F,
        // halts; gpu_word_would_halt repeats these bounds and must change along with them.
        if (command >= 0x10 && command <= 0x1F) {
            latch_gpu_info(p);
            break;
        }
        gpu_halt_command("GPU GP1 unknown command 0x%02X (word 0x%08X)", command, word);
    }
}

extern "C" int gpu_word_would_halt(int gp1, uint32_t word) {
    if (gp1) {
        const uint32_t command = (word >> 24) & 0x3F;
        return command > 0x08 && (command < 0x10 || command > 0x1F);
    }
    // A GP0 word is an opcode only while the state machine is idle; at other times it is a
    // parameter or pixel data and is not judged here. A poly-line's -1 is not zero, so it passes.
    return s_gpu.gp0_state == GP0_IDLE && gp0_command_word_count(word >> 24) == 0;
}

extern "C" void gpu_set_gp0_source(uint32_t address) {
    s_gpu.gp0_next_source_addr = address;
}

// Counts the words of a packet including the command itself. Two results are special: -1 for a
// poly-line, whose length the opcode does not tell, and 0 for an unknown opcode.
extern "C" int gp0_command_word_count(uint32_t opcode) {
    opcode &= 0xFF;
    if (opcode == 0x02) return 3;
    if (opcode < 0x20) return 1;
    if (opcode < 0x40) {
        // Polygons: 3 or 4 vertices, each with a texture word when textured and a colour word
        // (except the first, carried by the command) when shaded.
        const int vertices = (opcode & 0x08) ? 4 : 3;
        const int textured = (opcode >> 2) & 1;
        const int shaded = (opcode >> 4) & 1;
        // The subtraction removes the first vertex's colour, which sits in the command word.
        // Opcode 0x2C (textured quad) gives 1 + 4 * 2 = 9, and 0x3C (textured and shaded quad)
        // gives 1 + 4 * 3 - 1 = 12.
        return 1 + vertices * (1 + textured + shaded) - shaded;
    }
    if (opcode < 0x60) {
        if (opcode & 0x08) return -1;
        return (opcode & 0x10) ? 4 : 3;
    }
    if (opcode < 0x80) {
        const bool textured = opcode & 0x04;
        const bool variable = (opcode & 0x18) == 0;
        // Rectangles of variable size carry an extra size word: 0x64 takes 4 words (command,
        // position, texture, size), while the fixed-size 0x74 takes 3.
        return 2 + (textured ? 1 : 0) + (variable ? 1 : 0);
    }
    if (opcode < 0xA0) return 4;
    // Transfers count only their header of command, position and size; the pixel words are not
    // included.
    if (opcode < 0xE0) return 3;
    if (opcode < 0xF0) return 1;
    return opcode == 0xFF ? 1 : 0;
}

extern "C" void gpu_get_draw_area(int32_t out[6]) {
    out[0] = int32_t(s_gpu.draw_area_left);
    out[1] = int32_t(s_gpu.draw_area_top);
    out[2] = int32_t(s_gpu.draw_area_right);
    out[3] = int32_t(s_gpu.draw_area_bottom);
    out[4] = s_gpu.draw_offset_x;
    out[5] = s_gpu.draw_offset_y;
}

// Coordinates outside VRAM return 0, the same value as a black pixel, so the caller cannot tell
// the two apart. Being unsigned, a negative argument becomes large and is caught by the same test.
extern "C" int gpu_vram_peek(uint32_t x, uint32_t y) {
    return x < GPU_VRAM_WIDTH && y < GPU_VRAM_HEIGHT ? gr_vram_read(int(x), int(y)) : 0;
}

extern "C" uint64_t gpu_get_gp0_count(void) {
    return gpu_frame_stats()->gp0_write_count;
}

extern "C" void gpu_get_gp0_stats(uint64_t* nop, uint64_t* fill, uint64_t* draw, uint64_t* env,
                                  uint64_t* copy) {
    *nop = gpu_frame_stats()->gp0_nop_count;
    *fill = gpu_frame_stats()->gp0_fill_count;
    *draw = gpu_frame_stats()->gp0_draw_count;
    *env = gpu_frame_stats()->gp0_env_count;
    *copy = gpu_frame_stats()->gp0_copy_count;
}
