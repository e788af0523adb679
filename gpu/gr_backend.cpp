/*
 * Passes each gr_ call on to one active function table, so the GPU code need not know which
 * renderer is running. A second pointer holds the reference table, which takes over whenever no
 * other table is chosen. The VRAM pointer, draw area, mask bits and texture window are also
 * remembered on their way through, and activate replays them into a newly chosen table once
 * gr_init has supplied VRAM. Slots for precise and perspective triangles and for wide surfaces may
 * be null and are tested before use; the others are called unchecked, so every table must fill
 * them.
 */
#include "gpu/gr_backend.h"

namespace {

// The stand-in until the back ends install the reference table: draws nothing, reads zeroes.
void none_init(uint16_t*) {}
// There is one no-op per signature, shared between slots: this one serves both set_scale and
// set_texture_filter.
void none_int(int) {}
int none_get() {
    return 0;
}
void none_two(int, int) {}
void none_word(uint32_t) {}
void none_four(int, int, int, int) {}
void none_precise(int, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}
void none_perspective(int, float, float, float) {}
void none_fill(int, int, int, int, uint16_t) {}
void none_copy(int, int, int, int, int, int) {}
void none_flat_triangle(int, int, int, int, int, int, uint16_t) {}
void none_gouraud(int, int, uint16_t, int, int, uint16_t, int, int, uint16_t) {}
void none_textured(int, int, int, int, int, int, int, int, int, int, int, int, int, int, int) {}
void none_shaded_textured(int, int, int, int, uint32_t, int, int, int, int, uint32_t, int, int, int,
                          int, uint32_t, int, int, int, int) {}
void none_textured_rect(int, int, int, int, int, int, int, int, int) {}
void none_textured_rect_scaled(int, int, int, int, int, int, int, int, int, int, int) {}
void none_line(int, int, int, int, uint16_t) {}
void none_shaded_line(int, int, uint16_t, int, int, uint16_t) {}
// Returns 0 and leaves the output buffer unwritten.
int none_display(uint32_t*, int, int, int, int, int) {
    return 0;
}
void none_vram_write(int, int, uint16_t) {}
uint16_t none_vram_read(int, int) {
    return 0;
}
void none_transfer_in(int, int, int, int, const uint16_t*) {}
void none_transfer_out(int x, int y, int w, int h, uint16_t* dst) {
    (void)x;
    (void)y;
    if (dst && w > 0 && h > 0)
        for (int i = 0; i < w * h; ++i)
            dst[i] = 0;
}
// Reports all of VRAM with inclusive corners, whatever area was set before.
void none_get_area(int* x1, int* y1, int* x2, int* y2) {
    *x1 = *y1 = 0;
    *x2 = 1023;
    *y2 = 511;
}

// Filled by position, so the order must follow GrBackend exactly; two swapped slots with the same
// signature would still compile. The seven nulls at the end are the wide-surface slots, which
// makes gr_wide_supported return 0.
const GrBackend kNone = {
    "none",
    none_init,
    none_int,
    none_get,
    none_int,
    none_get,
    none_two,
    none_two,
    none_word,
    none_four,
    none_precise,
    none_perspective,
    none_fill,
    none_copy,
    none_flat_triangle,
    none_gouraud,
    none_textured,
    none_shaded_textured,
    none_fill,
    none_textured_rect,
    none_textured_rect_scaled,
    none_line,
    none_shaded_line,
    none_display,
    none_display,
    none_vram_write,
    none_vram_read,
    none_transfer_in,
    none_transfer_out,
    none_four,
    none_get_area,
    none_two,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Neither pointer is ever null: the setters replace a null table before storing it, so the
// forwarders can call through s_active without a test.
const GrBackend* s_active = &kNone;
const GrBackend* s_reference = &kNone;
uint32_t (*s_reference_perspective)(void) = nullptr;

// What the GPU core last handed to the active table, so a table selected after the GPU started
// gets the VRAM and the drawing state it would have had from the start.
uint16_t* s_vram = nullptr;
// Left, top, right and bottom, both corners inclusive; gr_init puts back these same values.
int s_area[4] = {0, 0, 1023, 511};
int s_mask_set = 0, s_mask_check = 0;
uint32_t s_texture_window = 0;

// The pointer moves first, and the replay follows only if the table differs and gr_init has run.
// Before that, s_vram is null and gr_init itself will initialise whichever table is active.
// Choosing the table already in use does not initialise it again.
void activate(const GrBackend* table) {
    bool changed = table != s_active;
    s_active = table;
    if (!changed || !s_vram) return;
    // init goes before the state calls, the same order a table active from the start would have
    // seen.
    table->init(s_vram);
    table->set_draw_area(s_area[0], s_area[1], s_area[2], s_area[3]);
    table->set_mask_bits(s_mask_set, s_mask_check);
    table->set_texture_window(s_texture_window);
}

} // namespace

extern "C" void gr_set_reference_table(const GrBackend* table,
                                       uint32_t (*perspective_triangles)(void)) {
    // Must be worked out before s_reference changes, since it compares with the old one. A table
    // chosen on purpose stays active: with reference A and active B, installing C keeps B, and a
    // later null choice selects C.
    const bool stand_in = s_active == s_reference || s_active == &kNone;
    s_reference = table ? table : &kNone;
    // The counter goes away together with its table, so the count falls back to 0 instead of
    // calling into a removed table.
    s_reference_perspective = table ? perspective_triangles : nullptr;
    if (stand_in) activate(s_reference);
}

extern "C" void gr_set_backend_table(const GrBackend* table) {
    activate(table ? table : s_reference);
}

extern "C" uint32_t gr_reference_perspective_triangles(void) {
    return s_reference_perspective ? s_reference_perspective() : 0;
}

// The read-out slot alone decides; the other wide slots are still tested one by one in their
// forwarders.
extern "C" int gr_wide_supported(void) {
    return s_active->render_wide_display != nullptr;
}

// The remembered state returns to its defaults along with the table, so a table chosen later is
// not given values from before this start. Storing the VRAM pointer is also what switches on the
// replay in activate.
extern "C" void gr_init(uint16_t* vram) {
    s_vram = vram;
    s_area[0] = s_area[1] = 0;
    s_area[2] = 1023;
    s_area[3] = 511;
    s_mask_set = s_mask_check = 0;
    s_texture_window = 0;
    s_active->init(vram);
}
extern "C" void gr_set_scale(int n) {
    s_active->set_scale(n);
}
// Asks the active table, as no copy of the scale is kept here; the answer can change with the
// table.
extern "C" int gr_scale(void) {
    return s_active->scale();
}
extern "C" void gr_set_texture_filter(int on) {
    s_active->set_texture_filter(on);
}
extern "C" int gr_texture_filter(void) {
    return s_active->texture_filter();
}

extern "C" void gr_set_semi_transparency(int enabled, int mode) {
    s_active->set_semi_transparency(enabled, mode);
}

// Stored as well as forwarded, so that activate can repeat it; a direct call to the table's slot
// would leave the copy stale.
extern "C" void gr_set_mask_bits(int set_mask, int check_mask) {
    s_mask_set = set_mask;
    s_mask_check = check_mask;
    s_active->set_mask_bits(set_mask, check_mask);
}

// The word stays packed and each table decodes it; the 0xE2 command supplies its low 20 bits.
extern "C" void gr_set_texture_window(uint32_t raw) {
    s_texture_window = raw;
    s_active->set_texture_window(raw);
}

extern "C" void gr_set_color_modulation(int r, int g, int b, int raw_texture) {
    s_active->set_color_modulation(r, g, b, raw_texture);
}

// A table without this slot simply misses the call, and the caller is not told.
extern "C" void gr_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                        int32_t x2, int32_t y2) {
    if (s_active->set_precise_triangle)
        s_active->set_precise_triangle(valid, x0, y0, x1, y1, x2, y2);
}

extern "C" void gr_set_perspective_triangle(int valid, float q0, float q1, float q2) {
    if (s_active->set_perspective_triangle) s_active->set_perspective_triangle(valid, q0, q1, q2);
}

// Nothing is clipped on the way: a GP0 fill at x 1008 with width 32 reaches past column 1023 and
// arrives at the table like that.
extern "C" void gr_fill_rect(int x, int y, int w, int h, uint16_t color) {
    s_active->fill_rect(x, y, w, h, color);
}

// Rectangles from GP0 copies have sizes of at least 1, but either one may cross the VRAM edge, and
// they are passed on unsplit.
extern "C" void gr_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h) {
    s_active->copy_rect(src_x, src_y, dst_x, dst_y, w, h);
}

extern "C" void gr_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2,
                                      uint16_t color) {
    s_active->draw_flat_triangle(x0, y0, x1, y1, x2, y2, color);
}

extern "C" void gr_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1,
                                         int x2, int y2, uint16_t c2) {
    s_active->draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
}

extern "C" void gr_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1,
                                          int v1, int x2, int y2, int u2, int v2, int clut_x,
                                          int clut_y, int texpage) {
    s_active->draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y,
                                     texpage);
}

// The vertex colours are 32-bit values here but 16-bit ones in the Gouraud call, so the two kinds
// must not be mixed.
extern "C" void gr_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0,
                                                 int x1, int y1, int u1, int v1, uint32_t c1,
                                                 int x2, int y2, int u2, int v2, uint32_t c2,
                                                 int clut_x, int clut_y, int texpage,
                                                 int raw_texture) {
    s_active->draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2,
                                            c2, clut_x, clut_y, texpage, raw_texture);
}

// Has the same parameters as gr_fill_rect but its own slot, so a table can treat drawn rectangles
// and VRAM fills differently.
extern "C" void gr_draw_flat_rect(int x, int y, int w, int h, uint16_t color) {
    s_active->draw_flat_rect(x, y, w, h, color);
}

extern "C" void gr_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x,
                                      int clut_y, int texpage) {
    s_active->draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, texpage);
}

// Takes both texture corners, where the unscaled call gives only the starting one.
extern "C" void gr_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1,
                                             int v1, int clut_x, int clut_y, int texpage) {
    s_active->draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage);
}

extern "C" void gr_draw_line(int x0, int y0, int x1, int y1, uint16_t color) {
    s_active->draw_line(x0, y0, x1, y1, color);
}

extern "C" void gr_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    s_active->draw_shaded_line(x0, y0, c0, x1, y1, c1);
}

extern "C" int gr_render_display(uint32_t* out, int pitch, int x, int y, int w, int h) {
    return s_active->render_display(out, pitch, x, y, w, h);
}

extern "C" int gr_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h) {
    return s_active->render_display_hires(out, pitch, x, y, w, h);
}

extern "C" void gr_vram_write(int x, int y, uint16_t value) {
    s_active->vram_write(x, y, value);
}
extern "C" uint16_t gr_vram_read(int x, int y) {
    return s_active->vram_read(x, y);
}

// src holds rows of exactly w pixels without padding. For an upload across the right edge the rows
// are already in wrapped order, while x + w still exceeds the VRAM width.
extern "C" void gr_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src) {
    s_active->vram_transfer_in(x, y, w, h, src);
}

extern "C" void gr_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst) {
    s_active->vram_transfer_out(x, y, w, h, dst);
}

// Called for each corner command with the full rectangle, so the copy is always complete for a
// replay.
extern "C" void gr_set_draw_area(int x1, int y1, int x2, int y2) {
    s_area[0] = x1;
    s_area[1] = y1;
    s_area[2] = x2;
    s_area[3] = y2;
    s_active->set_draw_area(x1, y1, x2, y2);
}

extern "C" void gr_get_draw_area(int* x1, int* y1, int* x2, int* y2) {
    s_active->get_draw_area(x1, y1, x2, y2);
}

extern "C" void gr_set_draw_offset(int x, int y) {
    s_active->set_draw_offset(x, y);
}

extern "C" void gr_wide_configure(int width, int left_offset) {
    if (s_active->wide_configure) s_active->wide_configure(width, left_offset);
}

extern "C" void gr_wide_set_target(int fb_x) {
    if (s_active->wide_set_target) s_active->wide_set_target(fb_x);
}

extern "C" void gr_wide_disable_target(void) {
    if (s_active->wide_disable_target) s_active->wide_disable_target();
}

// The fill command calls this without asking gr_wide_supported first; the null test is what lets
// it run on a table without wide surfaces.
extern "C" void gr_wide_clear(int fb_x, int y, int h, uint16_t color) {
    if (s_active->wide_clear) s_active->wide_clear(fb_x, y, h, color);
}

extern "C" void gr_wide_clear_margins(int fb_x, int y, int h, uint16_t color, int flags) {
    if (s_active->wide_clear_margins) s_active->wide_clear_margins(fb_x, y, h, color, flags);
}

// Without the slot the result is 0 and out is left unwritten.
extern "C" int gr_render_wide_display(uint32_t* out, int pitch, int fb_x, int y, int h) {
    return s_active->render_wide_display ? s_active->render_wide_display(out, pitch, fb_x, y, h)
                                         : 0;
}

// When the slot is null, width_out and height_out are not written either, so a caller must look at
// the result before reading them.
extern "C" int gr_wide_dump_full(uint32_t* out, int capacity, int* width_out, int* height_out,
                                 int fb_x) {
    return s_active->wide_dump_full
               ? s_active->wide_dump_full(out, capacity, width_out, height_out, fb_x)
               : 0;
}
