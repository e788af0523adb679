// The 288-byte register snapshot (savestates, state digests, co-simulation) and its text dump.
#include "gpu/gpu_internal.h"
#include "core/event_queue.h"
#include "platform/byte_order.h"
#include "platform/state_walk.h"
#include "gpu/gpu_snapshot.h"
#include "gpu/widescreen.h"

#include "gpu/gr_backend.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// One field of the image, in table order, with the values the GP0/GP1 commands can store in it
// (an image holding anything else did not come from this GPU and is refused).
struct Field {
    // Used only as the label in the text dump; the binary image holds no names, so renaming a
    // field does not alter its format.
    const char* name;
    size_t offset; // in GpuCoreState
    int width;     // 2 or 4 bytes, or 64 for the command buffer
    // A negative low bound also switches fields_in_range to signed reading; otherwise the raw
    // value is compared as unsigned.
    int64_t low;   // as a signed 32-bit value when negative bounds are allowed
    int64_t high;  // kAny: every value of the width
};

// No 32-bit value reaches this number, so it cannot be confused with a real upper bound.
constexpr int64_t kAny = INT64_MAX;
constexpr int64_t kFlag = 1;
constexpr int64_t kVramX = GPU_VRAM_WIDTH - 1;
constexpr int64_t kVramY = GPU_VRAM_HEIGHT - 1;
// Poly-line vertices: an 11-bit signed coordinate plus an 11-bit signed drawing offset.
constexpr int64_t kVertexLow = -1024 - 1024, kVertexHigh = 1023 + 1023;

// The order and widths of these rows are the image layout, with no padding between fields.
// Inserting, moving or resizing a row shifts everything after it, including the literal byte
// offsets in image_is_consistent. VRAM itself is not part of the image.
constexpr Field kFields[] = {
    {"texpage_x", offsetof(GpuCoreState, texpage_x), 4, 0, 15},
    {"texpage_y", offsetof(GpuCoreState, texpage_y), 4, 0, kFlag},
    {"semi_transparency", offsetof(GpuCoreState, semi_transparency), 4, 0, 3},
    {"texpage_colors", offsetof(GpuCoreState, texpage_colors), 4, 0, 3},
    {"dither_enabled", offsetof(GpuCoreState, dither_enabled), 4, 0, kFlag},
    {"draw_to_display", offsetof(GpuCoreState, draw_to_display), 4, 0, kFlag},
    {"texture_disable", offsetof(GpuCoreState, texture_disable), 4, 0, kFlag},
    {"texture_window_value", offsetof(GpuCoreState, texture_window_value), 4, 0, 0xFFFFF},
    {"set_mask_bit", offsetof(GpuCoreState, set_mask_bit), 4, 0, kFlag},
    {"check_mask_bit", offsetof(GpuCoreState, check_mask_bit), 4, 0, kFlag},
    {"interlace_field", offsetof(GpuCoreState, interlace_field), 4, 0, kFlag},
    {"reverse_flag", offsetof(GpuCoreState, reverse_flag), 4, 0, kFlag},
    {"draw_area_left", offsetof(GpuCoreState, draw_area_left), 4, 0, 0x3FF},
    {"draw_area_top", offsetof(GpuCoreState, draw_area_top), 4, 0, 0x3FF},
    {"draw_area_right", offsetof(GpuCoreState, draw_area_right), 4, 0, 0x3FF},
    {"draw_area_bottom", offsetof(GpuCoreState, draw_area_bottom), 4, 0, 0x3FF},
    {"draw_offset_x", offsetof(GpuCoreState, draw_offset_x), 4, -1024, 1023},
    {"draw_offset_y", offsetof(GpuCoreState, draw_offset_y), 4, -1024, 1023},
    {"hres1", offsetof(GpuCoreState, hres1), 4, 0, 3},
    {"hres2", offsetof(GpuCoreState, hres2), 4, 0, kFlag},
    {"vres", offsetof(GpuCoreState, vres), 4, 0, kFlag},
    {"video_mode", offsetof(GpuCoreState, video_mode), 4, 0, kFlag},
    {"display_depth", offsetof(GpuCoreState, display_depth), 4, 0, kFlag},
    {"vertical_interlace", offsetof(GpuCoreState, vertical_interlace), 4, 0, kFlag},
    {"display_disabled", offsetof(GpuCoreState, display_disabled), 4, 0, kFlag},
    {"irq1_flag", offsetof(GpuCoreState, irq1_flag), 4, 0, kFlag},
    {"dma_direction", offsetof(GpuCoreState, dma_direction), 4, 0, 3},
    {"lcf", offsetof(GpuCoreState, odd_field), 4, 0, kFlag},
    {"display_area_x", offsetof(GpuCoreState, display_area_x), 4, 0, kVramX},
    {"display_area_y", offsetof(GpuCoreState, display_area_y), 4, 0, kVramY},
    {"h_display_x1", offsetof(GpuCoreState, h_display_x1), 4, 0, 0xFFF},
    {"h_display_x2", offsetof(GpuCoreState, h_display_x2), 4, 0, 0xFFF},
    {"v_display_y1", offsetof(GpuCoreState, v_display_y1), 4, 0, 0x3FF},
    {"v_display_y2", offsetof(GpuCoreState, v_display_y2), 4, 0, 0x3FF},
    {"gpuread_latch", offsetof(GpuCoreState, gpuread_latch), 4, 0, kAny},
    {"gp0_state", offsetof(GpuCoreState, gp0_state), 4, 0, kAny},
    {"gp0_cmd_buf", offsetof(GpuCoreState, gp0_cmd_buf), 64, 0, kAny},
    {"gp0_words_collected", offsetof(GpuCoreState, gp0_words_collected), 4, 0, kAny},
    {"gp0_words_needed", offsetof(GpuCoreState, gp0_words_needed), 4, 0, kAny},
    {"gp0_next_source_addr", offsetof(GpuCoreState, gp0_next_source_addr), 4, 0, kAny},
    {"gp0_cmd_source_addr", offsetof(GpuCoreState, gp0_cmd_source_addr), 4, 0, kAny},
    {"polyline_color", offsetof(GpuCoreState, polyline_color), 2, 0, kAny},
    {"polyline_prev_x", offsetof(GpuCoreState, polyline_prev_x), 4, kVertexLow, kVertexHigh},
    {"polyline_prev_y", offsetof(GpuCoreState, polyline_prev_y), 4, kVertexLow, kVertexHigh},
    {"polyline_prev_c", offsetof(GpuCoreState, polyline_prev_c), 2, 0, kAny},
    {"polyline_semi_trans", offsetof(GpuCoreState, polyline_semi_trans), 4, 0, kFlag},
    {"polyline_has_prev", offsetof(GpuCoreState, polyline_has_prev), 4, 0, kAny},
    {"vram_write_x", offsetof(GpuCoreState, vram_write_x), 2, 0, kAny},
    {"vram_write_y", offsetof(GpuCoreState, vram_write_y), 2, 0, kAny},
    {"vram_write_w", offsetof(GpuCoreState, vram_write_w), 2, 0, kAny},
    {"vram_write_h", offsetof(GpuCoreState, vram_write_h), 2, 0, kAny},
    {"vram_write_col", offsetof(GpuCoreState, vram_write_col), 2, 0, kAny},
    {"vram_write_row", offsetof(GpuCoreState, vram_write_row), 2, 0, kAny},
    {"vram_write_remaining", offsetof(GpuCoreState, vram_write_remaining), 4, 0, kAny},
    {"vram_read_active", offsetof(GpuCoreState, vram_read_active), 4, 0, kAny},
    {"vram_read_x", offsetof(GpuCoreState, vram_read_x), 2, 0, kAny},
    {"vram_read_y", offsetof(GpuCoreState, vram_read_y), 2, 0, kAny},
    {"vram_read_w", offsetof(GpuCoreState, vram_read_w), 2, 0, kAny},
    {"vram_read_h", offsetof(GpuCoreState, vram_read_h), 2, 0, kAny},
    {"vram_read_col", offsetof(GpuCoreState, vram_read_col), 2, 0, kAny},
    {"vram_read_row", offsetof(GpuCoreState, vram_read_row), 2, 0, kAny},
    {"s_d24_upload_x1", offsetof(GpuCoreState, d24_upload_x1), 4, 0, GPU_VRAM_WIDTH},
    {"s_d24_present_hold", offsetof(GpuCoreState, d24_present_hold), 4, 0, 3},
    {"s_d24_prev_disp_h", offsetof(GpuCoreState, d24_prev_disp_h), 4, 0, 0x3FF},
};
constexpr size_t kFieldCount = sizeof kFields / sizeof kFields[0];

// Gives the address of a field in the live registers; the overload below reads its value.
void* field_value(const Field& f) {
    return reinterpret_cast<uint8_t*>(gpu_core()) + f.offset;
}
// This counts from the end of the table, so the three 24-bit display rows must stay last; a row
// added after them would shift which ones are left out.
constexpr size_t kDumpedFields = kFieldCount - 3; // the 24-bit display words are not dumped

// The word index matters only for the 64-byte command buffer. Signed fields come back as their raw
// bits, so a drawing offset of -5 is dumped as fffffffb.
uint32_t field_value(const Field& f, int word) {
    if (f.width == 64) return static_cast<const uint32_t*>(field_value(f))[word];
    if (f.width == 2) return *static_cast<const uint16_t*>(field_value(f));
    return *static_cast<const uint32_t*>(field_value(f));
}

// The image, field by field in table order, over `gs`.
void walk(auto& w, GpuCoreState& gs) {
    // Counting, saving and loading all run this one loop with a different walker, so size and
    // field order cannot drift apart between them.
    for (const Field& f : kFields) {
        uint8_t* at = reinterpret_cast<uint8_t*>(&gs) + f.offset;
        if (f.width == 64) {
            // The command buffer is walked as 16 separate words so that each gets its own
            // little-endian conversion.
            for (int i = 0; i < 16; ++i)
                w.le(reinterpret_cast<uint32_t*>(at)[i]);
        } else if (f.width == 2) {
            w.le(*reinterpret_cast<uint16_t*>(at));
        } else {
            w.le(*reinterpret_cast<uint32_t*>(at));
        }
    }
}

// The fields the state machine depends on, read from an image before anything is stored.
struct Image {
    // Borrowed from the caller's buffer without a length; gpu_snapshot_read_version has checked
    // the size before an Image is built.
    const uint8_t* bytes;
    uint32_t u32(size_t offset) const { return uint32_t(byte_order::load_le(bytes + offset, 4)); }
    uint32_t u16(size_t offset) const { return uint32_t(byte_order::load_le(bytes + offset, 2)); }
};

bool cursor_ok(uint32_t w, uint32_t h, uint32_t col, uint32_t row, uint32_t max_w, uint32_t max_h) {
    // The cursor must point at a pixel still inside the rectangle. An empty rectangle is refused,
    // as is a column equal to the width, since the transfer code wraps the column before it gets
    // there.
    return w >= 1 && w <= max_w && h >= 1 && h <= max_h && col < w && row < h;
}

// A restored image must leave the state machine somewhere it can continue from.
bool image_is_consistent(const Image& im) {
    // These are byte offsets into the packed image, not into GpuCoreState. Thirty-five 4-byte
    // fields precede gp0_state, hence 140; the 64-byte buffer starts at 144, so the collected
    // count lies at 208.
    const uint32_t state = im.u32(140), collected = im.u32(208), needed = im.u32(212);
    if (state > GP0_SHADED_POLYLINE) return false;
    // The counts are bounded by the command buffer's size, so a restored packet cannot continue
    // past the end of it.
    if (collected > GP0_CMD_WORDS || needed > GP0_CMD_WORDS || collected > needed) return false;
    // While collecting, the command word is already in and at least one word is still due. For a
    // 9-word textured quad the collected count may be 1 to 8.
    if (state == GP0_COLLECTING && (collected < 1 || collected >= needed)) return false;
    if (im.u32(240) > 2) return false; // polyline_has_prev
    // The value 2 is refused for a single-colour poly-line although the general limit above allows
    // it.
    if (state == GP0_MONO_POLYLINE && im.u32(240) == 2) return false;
    if (state == GP0_CPU_TO_VRAM) {
        const uint32_t w = im.u16(248), h = im.u16(250);
        if (!cursor_ok(w, h, im.u16(252), im.u16(254), GPU_VRAM_WIDTH, GPU_VRAM_HEIGHT))
            return false;
        // Two pixels travel in each word, rounded up: a 3x3 upload has 9 pixels, so at most 5
        // words can still be outstanding.
        if (im.u32(256) > (w * h + 1) / 2) return false;
    }
    const uint32_t read_active = im.u32(260);
    if (read_active > 1) return false;
    // The download cursor is checked only while a transfer is active; in an idle image the
    // leftover rectangle may hold anything.
    if (read_active && !cursor_ok(im.u16(268), im.u16(270), im.u16(272), im.u16(274),
                                  GPU_VRAM_WIDTH, GPU_VRAM_HEIGHT))
        return false;
    return true;
}

// Every field within what the commands store; width and signedness as the table gives them.
bool fields_in_range(const uint8_t* in) {
    // Position in the packed image, advanced by field width because the offsets in the table refer
    // to the struct instead.
    size_t at = 0;
    for (const Field& f : kFields) {
        // Unbounded fields are skipped, the 64-byte buffer among them, so load_le is asked only
        // for 2 or 4 bytes here.
        if (f.high != kAny) {
            const uint32_t raw = uint32_t(byte_order::load_le(in + at, f.width));
            // The cast through int32_t restores the sign: raw 0xFFFFFC00 becomes -1024, the lowest
            // drawing offset allowed, where an unsigned reading would be refused.
            const int64_t v = f.low < 0 ? int64_t(int32_t(raw)) : int64_t(raw);
            if (v < f.low || v > f.high) return false;
        }
        // This runs for skipped fields too; otherwise every later field would be read from the
        // wrong place.
        at += size_t(f.width);
    }
    return true;
}

} // namespace

extern "C" size_t gpu_snapshot_bytes(void) {
    // Counted on the first call and kept, as the size follows from the fixed table and not from
    // register values.
    static const size_t bytes =
        state_walk_count([](auto& w) { walk(w, *gpu_core()); }, GPU_SNAPSHOT_VERSION);
    return bytes;
}

extern "C" uint32_t gpu_snapshot_version(void) {
    return GPU_SNAPSHOT_VERSION;
}

// The buffer must have room for gpu_snapshot_bytes() bytes; no size is passed in to check against.
// A null buffer is ignored.
extern "C" void gpu_snapshot_write(void* buffer) {
    if (!buffer) return;
    state_walk_save([](auto& w) { walk(w, *gpu_core()); }, buffer, gpu_snapshot_bytes(),
                    GPU_SNAPSHOT_VERSION);
}

extern "C" int gpu_snapshot_read(const void* buffer, size_t length) {
    return gpu_snapshot_read_version(buffer, length, GPU_SNAPSHOT_VERSION);
}

// The image is checked as it lies before the walk stores any of it.
extern "C" int gpu_snapshot_read_version(const void* buffer, size_t length, uint32_t version) {
    // The display mode read back sets the frame's length and the beam the counters count.
    const PsxEventRescheduleOnExit moved{PSX_EVENT_BIT(PSX_EVENT_VBLANK) |
                                         PSX_EVENT_BIT(PSX_EVENT_TIMERS)};
    GpuCoreState* const gs = gpu_core();
    // The length must match exactly whatever the version, so an older image is accepted only at
    // the same size. Newer versions are refused.
    if (!buffer || length != gpu_snapshot_bytes() || version > GPU_SNAPSHOT_VERSION) return 0;
    const auto* in = static_cast<const uint8_t*>(buffer);
    // The range check comes first, then the rules that tie fields together. A refusal here returns
    // 0 with the registers unchanged.
    if (!fields_in_range(in) || !image_is_consistent(Image{in})) return 0;
    if (!state_walk_load([gs](auto& w) { walk(w, *gs); }, in, length, version)) return 0;
    // The walk fills only GpuCoreState, so the renderer has to be given the restored clip
    // rectangle explicitly.
    gr_set_draw_area(int(gs->draw_area_left), int(gs->draw_area_top), int(gs->draw_area_right),
                     int(gs->draw_area_bottom));
    ws_nw_sync_target();
    return 1;
}

// The co-simulation image is the savestate image, so any change to the field table changes both.
extern "C" size_t gpu_cosim_snapshot_bytes(void) {
    return gpu_snapshot_bytes();
}
extern "C" void gpu_cosim_snapshot_write(void* buffer) {
    gpu_snapshot_write(buffer);
}

extern "C" void gpu_cosim_dump(char* buffer, size_t size) {
    // Two bytes is the least that holds a character and its terminator; a smaller buffer is left
    // untouched.
    if (!buffer || size < 2) return;
    size_t used = 0;
    buffer[0] = '\0';
    // Appends one piece into the space left; false once the dump must stop.
    auto append = [&](const char* fmt, auto... args) {
        // With only the terminator's byte left nothing more fits. This also stops the dump after a
        // cut piece, because the clamp below then leaves used at size - 1.
        if (size - used < 2) return false;
        const int n = std::snprintf(buffer + used, size - used, fmt, args...);
        // After a formatting error the dump becomes an empty string, and setting used to size
        // makes any later append fail.
        if (n < 0) {
            buffer[0] = '\0';
            used = size;
            return false;
        }
        // snprintf returns the length it wanted, not what it wrote. With size 8 the 12-character
        // piece " texpage_x 0" is cut to 7, so used becomes 7 and not 12.
        used = std::min(size - 1, used + size_t(n));
        return true;
    };
    bool going = true;
    for (size_t k = 0; k < kDumpedFields && going; ++k) {
        const Field& f = kFields[k];
        if (f.width == 64) {
            for (int i = 0; i < 16 && going; ++i)
                going = append(" gp0_cmd_buf%d %08x", i, unsigned(field_value(f, i)));
        } else {
            going = append(" %s %llx", f.name, (unsigned long long)field_value(f, 0));
        }
    }
    // The newline goes in only when everything before it fitted, so a dump without one at its end
    // was cut short.
    if (going) append("%s", "\n");
}
