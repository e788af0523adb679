// GP0 packet execution: statistics, polygons, lines and rectangles drawn through the renderer.
#include "gpu/gpu_primitives.h"

#include "gpu/gpu_captures.h"
#include "gpu/gpu_internal.h"
#include "core/cpu/gte/gte_side_controls.h"
#include "gpu/pgxp.h"
#include "gpu/widescreen.h"

#include "core/interrupts.h"
#include "core/session_values.h"
#include "gpu/gr_backend.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace {

// Before any frame: no draw offset seen yet (the minimum above the maximum).
constexpr GpuFrameStats first_frame_stats() {
    GpuFrameStats s{};
    s.draw_offset_min_this = INT32_MAX;
    s.draw_offset_max_this = int32_t(0x80000001u);
    return s;
}

// Constant initialisation makes the counters valid before any constructor runs.
constinit GpuFrameStats s_frame = first_frame_stats();

// Stands for a packet whose guest address is not known, so no per-word address may be computed
// from it.
constexpr uint32_t kUnknownSource = 0xFFFFFFFFu;

uint32_t frame_stamp() {
    return uint32_t(psx_frame_count());
}

uint32_t opcode() {
    return gpu_core()->gp0_cmd_buf[0] >> 24;
}

// Bounding box of n points.
struct Box {
    int32_t x0, x1, y0, y1;
};
Box box_of(const int32_t* x, const int32_t* y, int n) {
    // Starts from the first point, so n must be at least 1.
    Box b{x[0], x[0], y[0], y[0]};
    for (int i = 1; i < n; ++i) {
        b.x0 = std::min(b.x0, x[i]);
        b.x1 = std::max(b.x1, x[i]);
        b.y0 = std::min(b.y0, y[i]);
        b.y1 = std::max(b.y1, y[i]);
    }
    return b;
}

// The console draws no triangle wider than 1023 or taller than 511 pixels.
bool triangle_in_limits(const int32_t* x, const int32_t* y, int a, int b, int c) {
    const int32_t xs[3] = {x[a], x[b], x[c]}, ys[3] = {y[a], y[b], y[c]};
    const Box bb = box_of(xs, ys, 3);
    // Both limits are inclusive: corners at x 0 and 1023 pass, 0 and 1024 do not.
    return bb.x1 - bb.x0 <= 1023 && bb.y1 - bb.y0 <= 511;
}

// Drawing-area rejection of a polygon or line by its final vertices.
bool outside_area(const int32_t* x, const int32_t* y, int n) {
    GpuCoreState* const gs = gpu_core();
    int32_t lo, hi;
    draw_area_host_x_bounds(&lo, &hi);
    const Box b = box_of(x, y, n);
    // All edges are inclusive here, so a shape that only touches the area's border is kept.
    return b.x1 < lo || b.x0 > hi || b.y1 < int32_t(gs->draw_area_top) ||
           b.y0 > int32_t(gs->draw_area_bottom);
}

bool rect_outside_area(int32_t x, int32_t y, int32_t w, int32_t h) {
    GpuCoreState* const gs = gpu_core();
    int32_t lo, hi;
    draw_area_host_x_bounds(&lo, &hi);
    // The right and bottom ends are exclusive, unlike a polygon's vertices: with the left bound at
    // 0, a 16-wide rectangle at x -16 is dropped and one at -15 is kept.
    return x + w <= lo || x > hi || y + h <= int32_t(gs->draw_area_top) ||
           y > int32_t(gs->draw_area_bottom);
}

// Native-wide HUD shift of a polygon or line, by its raw bounding box.
void hud_shift_points(int32_t* x, const int32_t* y, int n) {
    if (ws_layer()->anchor_addr != 0) return;
    const Box b = box_of(x, y, n);
    // One shift moves all the points, so the shape keeps its size.
    const int32_t shift = ws_nw_hud_shift(b.x0, b.x1 - b.x0);
    for (int i = 0; i < n; ++i)
        x[i] += shift;
}

void add_offset(int32_t* x, int32_t* y, int n) {
    GpuCoreState* const gs = gpu_core();
    for (int i = 0; i < n; ++i) {
        x[i] += gs->draw_offset_x;
        y[i] += gs->draw_offset_y;
    }
}

void set_semi(uint32_t w0) {
    // The blend mode comes from the drawing mode, not the packet, so a textured polygon must have
    // stored its page word first.
    gr_set_semi_transparency(int((w0 >> 25) & 1), int(gpu_core()->semi_transparency));
}

void set_modulation(uint32_t w0) {
    // The low three bytes are the red, green and blue factors; bit 24 is the raw-texture flag.
    gr_set_color_modulation(int(w0 & 0xFF), int((w0 >> 8) & 0xFF), int((w0 >> 16) & 0xFF),
                            int((w0 >> 24) & 1));
}

// A textured polygon's page word also becomes the drawing mode (dither and disable untouched).
void take_polygon_page(uint32_t w) {
    GpuCoreState* const gs = gpu_core();
    // For example, an upper half of 0x00A5 gives page column 5, row 0, blend mode 1 and colour
    // mode 1.
    gs->texpage_x = (w >> 16) & 0xF;
    gs->texpage_y = (w >> 20) & 1;
    gs->semi_transparency = (w >> 21) & 3;
    gs->texpage_colors = (w >> 23) & 3;
}

int clut_x_of(uint32_t w) {
    // The upper half holds x in units of 16 pixels in its low six bits, with y above them: 0x7801
    // means x 16, y 480.
    return int((w >> 12) & 0x3F0);
}
int clut_y_of(uint32_t w) {
    return int((w >> 22) & 0x1FF);
}
int polygon_page_of(uint32_t w) {
    return int((w >> 16) & 0x1FF);
}
int rect_page() {
    GpuCoreState* const gs = gpu_core();
    // Rectangles carry no page word, so the current drawing mode is packed into the same nine bits
    // that polygon_page_of takes from a packet.
    return int(gs->texpage_x | gs->texpage_y << 4 | gs->semi_transparency << 5 |
               gs->texpage_colors << 7);
}

// Squash about anchor a by ws_layer()->xnum/ws_layer()->xden, rounding half away from zero.
int32_t squash_about(int32_t a, int32_t x) {
    const int32_t d = x - a;
    // The bias takes the sign of the distance, so both sides of the anchor shrink alike: at 3/4, a
    // distance of 2 gives 1.5 and becomes 2, and -2 becomes -2.
    const int32_t s = d >= 0 ? ws_layer()->xden / 2 : -(ws_layer()->xden / 2);
    return a + (d * ws_layer()->xnum + s) / ws_layer()->xden;
}
int32_t squash_width(int32_t w) {
    // The floor of 1 keeps thin pieces visible. It would also turn a width of 0 into 1, so callers
    // must deal with 0 first.
    return std::max(1, (ws_layer()->xnum * w + ws_layer()->xden / 2) / ws_layer()->xden);
}

// Decoded polygon packet: raw and final vertices with their word indices.
struct Polygon {
    int n;
    bool textured, shaded;
    // Index of each vertex's position word in the packet. The texture word follows it, and the
    // correction code derives the guest address from it.
    int index[4];
    int32_t rx[4], ry[4]; // raw
    int32_t x[4], y[4];   // after transforms, shift and offset
    int u[4], v[4];
    uint32_t color[4];
};

Polygon decode_polygon() {
    GpuCoreState* const gs = gpu_core();
    const uint32_t w0 = gs->gp0_cmd_buf[0];
    Polygon p{};
    p.n = (w0 & (1u << 27)) ? 4 : 3;
    p.textured = w0 & (1u << 26);
    p.shaded = w0 & (1u << 28);
    // Words per vertex. A shaded textured quad has 3, so its positions are words 1, 4, 7 and 10,
    // its colours words 0, 3, 6 and 9, and its texture words 2, 5, 8 and 11.
    const int stride = 1 + (p.textured ? 1 : 0) + (p.shaded ? 1 : 0);
    for (int k = 0; k < p.n; ++k) {
        const int i = 1 + k * stride;
        p.index[k] = i;
        p.rx[k] = p.x[k] = gpu_vertex_x(gs->gp0_cmd_buf[i]);
        p.ry[k] = p.y[k] = gpu_vertex_y(gs->gp0_cmd_buf[i]);
        // A shaded vertex's colour comes just before its position, and for the first vertex that
        // is the command word itself. An unshaded polygon uses the command colour throughout.
        p.color[k] = (p.shaded ? gs->gp0_cmd_buf[k * stride] : w0) & 0xFFFFFF;
        if (p.textured) {
            p.u[k] = int(gs->gp0_cmd_buf[i + 1] & 0xFF);
            p.v[k] = int((gs->gp0_cmd_buf[i + 1] >> 8) & 0xFF);
        }
    }
    return p;
}

// Counts, frame by frame, the untagged polygons that reach well past the display's sides. It works
// on raw vertices, so the widescreen changes made later do not affect the result.
void note_overhang(const Polygon& p) {
    if (psx_ws_prim_is_tagged()) return;
    const Box b = box_of(p.rx, p.ry, p.n);
    int32_t width = 0;
    if (!ws_local_viewport_layout(nullptr, &width, nullptr, nullptr)) {
        GPUDisplayInfo info;
        gpu_get_display_info(&info);
        width = info.width == 0 ? 320 : std::min(info.width, 640);
    }
    // The margin is 24 pixels on each side: on a 320-wide display, a box from -24 to 344 still
    // counts as inside.
    if (b.x0 >= -24 && b.x1 <= width + 24) return;
    const uint32_t frame = frame_stamp();
    if (frame == s_frame.ws_ovh_frame) {
        ++s_frame.ws_ovh_count;
        // The fourth such polygon stamps the frame, and the stamp test keeps later ones from doing
        // it again.
        if (s_frame.ws_ovh_count >= 4 && s_frame.ws_last_ovh_stamp != frame) {
            // This reads the previous stamp, so it must come before the stamp is replaced. The
            // sustained mark needs two stamped frames in a row.
            if (s_frame.ws_last_ovh_stamp + 1 == frame) s_frame.ws_sust_ovh_stamp = frame;
            s_frame.ws_last_ovh_stamp = frame;
        }
        return;
    }
    // The first overhang of a new frame closes the old count. Six in frame 10 and the next in
    // frame 11 leaves 6 as the previous count; if the next came in frame 12, it would be 0.
    s_frame.ws_ovh_prev = s_frame.ws_ovh_frame + 1 == frame ? s_frame.ws_ovh_count : 0;
    s_frame.ws_ovh_frame = frame;
    s_frame.ws_ovh_count = 1;
}

void draw_triangle(const Polygon& p, int a, int b, int c) {
    GpuCoreState* const gs = gpu_core();
    const int32_t xs[3] = {p.x[a], p.x[b], p.x[c]}, ys[3] = {p.y[a], p.y[b], p.y[c]};
    // The renderer's correction state is set anew for each triangle, since the two halves of a
    // quad use different vertices.
    prepare_precise_triangle(p.index[a], p.index[b], p.index[c], xs, ys);
    if (p.textured) prepare_texture_triangle(p.index[a], p.index[b], p.index[c]);
    const uint32_t w0 = gs->gp0_cmd_buf[0];
    if (!p.textured && !p.shaded) {
        gr_draw_flat_triangle(xs[0], ys[0], xs[1], ys[1], xs[2], ys[2], gpu_color15(w0));
        return;
    }
    if (!p.textured) {
        gr_draw_gouraud_triangle(xs[0], ys[0], gpu_color15(p.color[a]), xs[1], ys[1],
                                 gpu_color15(p.color[b]), xs[2], ys[2], gpu_color15(p.color[c]));
        return;
    }
    // The palette comes from the polygon's first texture word and the page from its second,
    // whichever three vertices are drawn. The second half of a quad does not include vertex 0 but
    // still needs its palette.
    const uint32_t t0 = gs->gp0_cmd_buf[p.index[0] + 1], t1 = gs->gp0_cmd_buf[p.index[1] + 1];
    if (!p.shaded) {
        // The colour factors are not passed here; they were set by set_modulation in exec_polygon.
        // The shaded call below takes its own vertex colours instead.
        gr_draw_textured_triangle(xs[0], ys[0], p.u[a], p.v[a], xs[1], ys[1], p.u[b], p.v[b], xs[2],
                                  ys[2], p.u[c], p.v[c], clut_x_of(t0), clut_y_of(t0),
                                  polygon_page_of(t1));
        return;
    }
    gr_draw_shaded_textured_triangle(xs[0], ys[0], p.u[a], p.v[a], p.color[a], xs[1], ys[1], p.u[b],
                                     p.v[b], p.color[b], xs[2], ys[2], p.u[c], p.v[c], p.color[c],
                                     clut_x_of(t0), clut_y_of(t0), polygon_page_of(t1),
                                     int((w0 >> 24) & 1));
}

// A flat quad covering the whole display is drawn as one rectangle.
bool draw_fullscreen_flat_quad(const Polygon& p) {
    GpuCoreState* const gs = gpu_core();
    const int32_t* x = p.rx;
    const int32_t* y = p.ry;
    // The test uses raw coordinates in the order top left, top right, bottom left, bottom right. A
    // quad with its corners in another order goes on to the normal path.
    if (!(x[2] == x[0] && x[3] == x[1] && y[1] == y[0] && y[3] == y[2] && x[1] > x[0] &&
          y[2] > y[0] && x[0] <= 0 && y[0] <= 0 && x[1] >= ws_disp_w() && y[2] >= ws_disp_h()))
        return false;
    int32_t x0 = x[0], w = x[1] - x[0];
    const int32_t h = y[2] - y[0];
    ws_expand_fullscreen_rect(&x0, y[0], &w, h);
    // exec_polygon returns as soon as this succeeds, before its own blend setup, so the blend
    // state must be set here.
    set_semi(gs->gp0_cmd_buf[0]);
    gr_draw_flat_rect(x0 + gs->draw_offset_x, y[0] + gs->draw_offset_y, w, h,
                      gpu_color15(gs->gp0_cmd_buf[0]));
    return true;
}

// A semi-transparent axis-aligned flat quad is one rectangle, so its halves do not blend twice.
bool draw_semi_flat_quad_as_rect(const Polygon& p) {
    GpuCoreState* const gs = gpu_core();
    if (!(gs->gp0_cmd_buf[0] & (1u << 25)) || !ws_axis_aligned_quad(p.x, p.y)) return false;
    const Box b = box_of(p.x, p.y, 4);
    // A box with no width or height is left to the triangle path.
    if (b.x1 - b.x0 <= 0 || b.y1 - b.y0 <= 0) return false;
    gr_draw_flat_rect(b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0, gpu_color15(gs->gp0_cmd_buf[0]));
    return true;
}

// A textured quad laid out as a sprite is drawn as a rectangle, 1:1 when its texels allow.
bool draw_quad_as_sprite(const Polygon& p) {
    GpuCoreState* const gs = gpu_core();
    const int32_t* x = p.x;
    const int32_t* ry = p.ry;
    // Position and texture must both be axis-aligned and agree corner by corner; a rotated texture
    // fails and is drawn as triangles. x is compared after the transforms, y as it came in the
    // packet.
    if (!(ry[0] == ry[1] && ry[2] == ry[3] && x[0] == x[2] && x[1] == x[3] && p.u[0] == p.u[2] &&
          p.u[1] == p.u[3] && p.v[0] == p.v[1] && p.v[2] == p.v[3] && x[0] != x[1] &&
          ry[0] != ry[2]))
        return false;
    const int32_t rx = std::min(x[0], x[1]), ry0 = std::min(p.y[0], p.y[2]);
    const int32_t w = std::abs(x[2] - x[3]), h = std::abs(p.y[2] - p.y[0]);
    int u_left = p.u[0], u_right = p.u[1], v_top = p.v[0], v_bottom = p.v[2];
    // A mirrored quad swaps its texture ends along with its edges. With x 100 and 84 and u 0 and
    // 16, the left edge is 84 and starts at u 16.
    if (x[0] > x[1]) std::swap(u_left, u_right);
    if (p.y[0] > p.y[2]) std::swap(v_top, v_bottom);
    const uint32_t t0 = gs->gp0_cmd_buf[p.index[0] + 1], t1 = gs->gp0_cmd_buf[p.index[1] + 1];
    // Equal spans need no scaling: 16 pixels from u 0 to 16 are copied 1:1, while u 0 to 15 spans
    // only 15 and is scaled. A mirrored span is negative and so is scaled too.
    if (u_right - u_left == w && v_bottom - v_top == h)
        gr_draw_textured_rect(rx, ry0, w, h, u_left, v_top, clut_x_of(t0), clut_y_of(t0),
                              polygon_page_of(t1));
    else
        gr_draw_textured_rect_scaled(rx, ry0, w, h, u_left, v_top, u_right, v_bottom, clut_x_of(t0),
                                     clut_y_of(t0), polygon_page_of(t1));
    return true;
}

void exec_polygon() {
    GpuCoreState* const gs = gpu_core();
    const uint32_t w0 = gs->gp0_cmd_buf[0];
    Polygon p = decode_polygon();
    const bool quad = p.n == 4;
    // The page is stored before any rejection, so a polygon too large to draw still changes the
    // drawing mode for later rectangles.
    if (p.textured) take_polygon_page(gs->gp0_cmd_buf[p.index[1] + 1]);

    // The limits apply to the raw vertices, before widescreen changes could alter the size. Each
    // half of a quad is judged alone, so one can be drawn without the other.
    const bool a_ok = triangle_in_limits(p.rx, p.ry, 0, 1, 2);
    const bool b_ok = quad && triangle_in_limits(p.rx, p.ry, 1, 2, 3);
    if (!a_ok && !b_ok) return;

    const uint32_t op = w0 >> 24;
    const bool flat_quad = quad && !p.textured && !p.shaded;
    if (flat_quad && draw_fullscreen_flat_quad(p)) return;
    if (quad && p.textured && !p.shaded) {
        int32_t anchor;
        // This runs before the offset is added, so the anchor and the vertices are both in packet
        // coordinates.
        if (ws_tagged_anchor(&anchor))
            for (int k = 0; k < 4; ++k)
                p.x[k] = squash_about(anchor, p.x[k]);
    }
    if (quad && p.textured) ws_auto_ui_transform_quad(p.x, p.y);
    if (quad && !(p.textured && p.shaded)) ws_nw_backdrop_stretch_quad(p.x, p.y);
    hud_shift_points(p.x, p.y, p.n);
    // The offset goes in after the widescreen steps, which work without it, and before the area
    // test, which needs final positions.
    add_offset(p.x, p.y, p.n);
    if (outside_area(p.x, p.y, p.n)) return;

    if (p.textured && !p.shaded) set_modulation(w0);
    if (op >= 0x38 && op <= 0x3B) gpu_shaded_quad_capture_note(gs->gp0_cmd_buf, p.x, p.y);
    set_semi(w0);
    if (flat_quad && draw_semi_flat_quad_as_rect(p)) return;
    // Shaded quads are kept out because the rectangle calls take no vertex colours.
    if (quad && p.textured && !p.shaded && draw_quad_as_sprite(p)) return;

    if (a_ok) draw_triangle(p, 0, 1, 2);
    // The same three vertices as the second limit test, in another order.
    if (b_ok) draw_triangle(p, 2, 1, 3);
}

void exec_line() {
    GpuCoreState* const gs = gpu_core();
    const uint32_t w0 = gs->gp0_cmd_buf[0];
    const bool shaded = w0 & (1u << 28);
    // A shaded line has the second colour in word 2, which moves the second vertex to word 3.
    const int i1 = shaded ? 3 : 2;
    int32_t x[2] = {gpu_vertex_x(gs->gp0_cmd_buf[1]), gpu_vertex_x(gs->gp0_cmd_buf[i1])};
    int32_t y[2] = {gpu_vertex_y(gs->gp0_cmd_buf[1]), gpu_vertex_y(gs->gp0_cmd_buf[i1])};
    // Raw distances are measured, with the same limits as a poly-line segment: 1023 across and 511
    // down are still drawn.
    if (std::abs(x[1] - x[0]) > 1023 || std::abs(y[1] - y[0]) > 511) return;
    hud_shift_points(x, y, 2);
    add_offset(x, y, 2);
    if (outside_area(x, y, 2)) return;
    set_semi(w0);
    if (shaded)
        gr_draw_shaded_line(x[0], y[0], gpu_color15(w0), x[1], y[1],
                            gpu_color15(gs->gp0_cmd_buf[2]));
    else
        gr_draw_line(x[0], y[0], x[1], y[1], gpu_color15(w0));
}

void exec_flat_rect() {
    GpuCoreState* const gs = gpu_core();
    const uint32_t w0 = gs->gp0_cmd_buf[0];
    const uint32_t op = w0 >> 24;
    const uint16_t c = gpu_color15(w0);
    int32_t x = gpu_vertex_x(gs->gp0_cmd_buf[1]), y = gpu_vertex_y(gs->gp0_cmd_buf[1]);
    int32_t w, h;
    // Bits 3 and 4 choose the size: given in the packet, 1x1, 8x8 or 16x16.
    switch (op & 0x18) {
    case 0x00: {
        // The size fields are 10 and 9 bits wide: 1024 wide or 512 high is a size of 0.
        const uint32_t size = gs->gp0_cmd_buf[2];
        w = int32_t(size & 0x3FF);
        h = int32_t((size >> 16) & 0x1FF);
        // Widening comes before the HUD shift, so the shift is worked out from the final left edge
        // and width.
        ws_expand_fullscreen_rect(&x, y, &w, h);
        x += ws_nw_hud_shift(x, w);
        if (w <= 0 || h == 0) return;
        break;
    }
    case 0x08:
        w = h = 1;
        break;
    case 0x10:
        w = h = 8;
        break;
    default:
        w = h = 16;
        break;
    }
    const bool fixed16 = (op & 0x18) == 0x18;
    // The packet-sized case has already been shifted above; doing it here as well would move it
    // twice.
    if (op & 0x18 && !fixed16) x += ws_nw_hud_shift(x, w);
    x += gs->draw_offset_x;
    y += gs->draw_offset_y;
    if (w == 1) {
        int32_t lo, hi;
        draw_area_host_x_bounds(&lo, &hi);
        if (x < lo || x > hi || y < int32_t(gs->draw_area_top) || y > int32_t(gs->draw_area_bottom))
            return;
    } else if (!fixed16 && rect_outside_area(x, y, w, h)) {
        return;
    }
    set_semi(w0);
    gr_draw_flat_rect(x, y, w, h, c);
}

// Drawn width of a variable textured rectangle after the HUD squash.
int32_t squashed_rect_width(int32_t* x, int32_t y, int32_t w, int32_t h) {
    // Zero width has to leave here, since squash_width would return 1 and draw a rectangle the
    // packet left empty.
    if (ws_layer()->xnum == ws_layer()->xden || gpu_ws_present_native_43() || w == 0) return w;
    int32_t anchor;
    // The first match wins: a tagged anchor, then the automatic layout, then the general HUD
    // pivot. Applying two would squash the rectangle twice.
    if (ws_tagged_anchor(&anchor)) {
        *x = squash_about(anchor, *x);
        return squash_width(w);
    }
    int32_t w2 = w;
    if (ws_auto_ui_transform_rect(x, y, &w2, h)) return w2;
    if (ws_layer()->hud_sprt) {
        // The pivot is taken from the unsquashed position and width, so it must be found before x
        // changes.
        anchor = ws_hud_pivot(*x, w);
        *x = squash_about(anchor, *x);
        return squash_width(w);
    }
    return w;
}

void exec_textured_rect() {
    GpuCoreState* const gs = gpu_core();
    const uint32_t w0 = gs->gp0_cmd_buf[0];
    const uint32_t op = w0 >> 24;
    int32_t x = gpu_vertex_x(gs->gp0_cmd_buf[1]), y = gpu_vertex_y(gs->gp0_cmd_buf[1]);
    const uint32_t t = gs->gp0_cmd_buf[2];
    const int u = int(t & 0xFF), v = int((t >> 8) & 0xFF);
    const int cx = clut_x_of(t), cy = clut_y_of(t), tp = rect_page();
    int32_t w, h, drawn;
    switch (op & 0x18) {
    case 0x00: {
        const uint32_t size = gs->gp0_cmd_buf[3];
        w = int32_t(size & 0x3FF);
        h = int32_t((size >> 16) & 0x1FF);
        drawn = squashed_rect_width(&x, y, w, h);
        // The shift is given the packet's width, not the squashed one.
        x += ws_nw_hud_shift(x, w);
        if (h == 0 || drawn <= 0) return;
        break;
    }
    case 0x08:
        // The returned width is ignored, because a single pixel cannot get narrower; only the
        // position may change.
        ws_sprt_fixed_transform(&x, y, 1);
        x += gs->draw_offset_x;
        y += gs->draw_offset_y;
        set_modulation(w0);
        set_semi(w0);
        gr_draw_textured_rect(x, y, 1, 1, u, v, cx, cy, tp);
        return;
    default: {
        const int32_t n = (op & 0x18) == 0x10 ? 8 : 16;
        const int32_t s = ws_sprt_fixed_transform(&x, y, n);
        w = h = n;
        // A result of 0 or n means normal size, anything else is the drawn width: 12 for a
        // 16-pixel sprite draws it 12 wide.
        drawn = (s == 0 || s == n) ? n : s;
        x += ws_nw_hud_shift(x, n);
        if (drawn <= 0) return;
        break;
    }
    }
    x += gs->draw_offset_x;
    y += gs->draw_offset_y;
    // The test uses the drawn width, since that is what reaches the screen.
    if (rect_outside_area(x, y, drawn, h)) return;
    set_modulation(w0);
    set_semi(w0);
    // When the widths differ, the full texel range is fitted into the drawn width, so 16 texels
    // squeezed into 12 pixels lose nothing at the right edge.
    if (drawn == w)
        gr_draw_textured_rect(x, y, w, h, u, v, cx, cy, tp);
    else
        gr_draw_textured_rect_scaled(x, y, drawn, h, u, v, u + w, v + h, cx, cy, tp);
}

// GP0 0x1F is the console's interrupt request.
void exec_irq_request() {
    // The flag is set along with raising the interrupt, so the GPU's own state also records the
    // request.
    gpu_core()->irq1_flag = 1;
    psx_irq_raise(PSX_IRQ_GPU, 0);
}

void note_packet_statistics(uint32_t op) {
    GpuCoreState* const gs = gpu_core();
    // Packets are counted before dispatch, so those later ignored or rejected are included.
    ++s_frame.gp0_opcode_count[op];
    // The length comes from gp0_words_needed, which is why one-word commands must set it too.
    gp0_ring_record(gs->gp0_cmd_buf, int(gs->gp0_words_needed));
    const uint32_t frame = frame_stamp();
    // The first packet of a new frame clears the flag; the first shaded polygon after it, opcode
    // 0x30 to 0x3F, sets it until the next frame.
    if (frame != s_frame.bg_phase_frame) {
        s_frame.bg_phase_frame = frame;
        s_frame.bg_phase_over = 0;
    }
    if (op >= 0x30 && op <= 0x3F) {
        s_frame.bg_phase_over = 1;
        s_frame.ws_last_3d_stamp = frame;
    }
    if (op >= 0x20 && op <= 0x7F) {
        ws_census_note(gs->gp0_cmd_buf, int(gs->gp0_words_needed));
        // The packet is decoded separately here, so polygons that exec_polygon rejects are
        // measured as well.
        if (op <= 0x3F) note_overhang(decode_polygon());
    }
}

} // namespace

// Runs one complete packet from gp0_cmd_buf. Statistics come first, then the opcode's range picks
// the handler.
extern "C" void gp0_execute_command(void) {
    const uint32_t op = opcode();
    note_packet_statistics(op);
    if (op <= 0x01) {
        ++s_frame.gp0_nop_count;
        return;
    }
    if (op == 0x02) {
        ++s_frame.gp0_fill_count;
        gp0_exec_fill_rect();
        return;
    }
    if (op >= 0x20 && op <= 0x7F) ++s_frame.gp0_draw_count;
    if (op >= 0x80 && op <= 0xDF) ++s_frame.gp0_copy_count;
    if (op >= 0xE1 && op <= 0xE6) ++s_frame.gp0_env_count;

    // The order of the tests matters: 0x1F must be caught before the rest below 0x20 is ignored.
    // Poly-lines have no branch because the GP0 stream draws them as their words arrive; an opcode
    // such as 0x48 reaching this chain would end in the halt.
    if (op == 0x1F)
        exec_irq_request();
    else if (op < 0x20 || op == 0xE0 || op >= 0xE7)
        return;
    else if (op < 0x40)
        exec_polygon();
    else if (op < 0x60 && !(op & 0x08))
        exec_line();
    else if (op >= 0x60 && op < 0x80)
        (op & 0x04) ? exec_textured_rect() : exec_flat_rect();
    else if (op >= 0x80 && op < 0xA0)
        gp0_exec_copy();
    else if (op >= 0xA0 && op < 0xC0)
        gp0_exec_cpu_to_vram();
    else if (op >= 0xC0 && op < 0xE0)
        gp0_exec_vram_to_cpu();
    else if (op >= 0xE1 && op <= 0xE6)
        gp0_exec_environment();
    else
        gpu_halt_command("GPU GP0 unimplemented command 0x%02X (word 0x%08X)", op,
                         gpu_core()->gp0_cmd_buf[0]);
}

// Gives the renderer sub-pixel positions in 16.16 fixed point for the next triangle. The indices
// are packet word positions, and xs and ys are the final whole-pixel vertices.
extern "C" void prepare_precise_triangle(int i0, int i1, int i2, const int32_t xs[3],
                                         const int32_t ys[3]) {
    // Cleared first, so an untextured triangle does not inherit the perspective weights of the one
    // before.
    gr_set_perspective_triangle(0, 0.0f, 0.0f, 0.0f);
    if (!gte_geometry_correction_enabled()) {
        gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
        return;
    }
    const int idx[3] = {i0, i1, i2};
    int32_t px[3], py[3];
    bool any = false;
    for (int k = 0; k < 3; ++k) {
        const uint32_t word = gpu_core()->gp0_cmd_buf[idx[k]];
        const int32_t rx = gpu_vertex_x(word), ry = gpu_vertex_y(word);
        // Each packet word is 4 bytes on from the last: word 4 of a packet from 0x1000 is at
        // 0x1010.
        const uint32_t address = gpu_core()->gp0_cmd_source_addr == kUnknownSource
                                     ? kUnknownSource
                                     : gpu_core()->gp0_cmd_source_addr + 4u * uint32_t(idx[k]);
        int32_t X = 0, Y = 0;
        int16_t z = 0;
        if (pgxp_get_precise_vertex(address, word, rx, ry, &X, &Y, &z)) {
            any = true;
        } else {
            // A vertex with no precise match falls back to its whole-pixel position, so it can be
            // mixed with precise ones.
            X = int32_t(uint32_t(rx) << 16);
            Y = int32_t(uint32_t(ry) << 16);
        }
        // The offset and widescreen changes carry over to the precise position.
        px[k] = int32_t(uint32_t(X) + (uint32_t(xs[k] - rx) << 16));
        // The difference between final and raw position is added in whole pixels: precise 100.5,
        // raw 100 and final 260 give 260.5. Unsigned arithmetic keeps shifts of negative
        // differences and overflow well defined.
        py[k] = int32_t(uint32_t(Y) + (uint32_t(ys[k] - ry) << 16));
    }
    // One precise vertex is enough to use the corrected triangle; with none, the whole-pixel one
    // serves.
    if (!any) {
        gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
        return;
    }
    gr_set_precise_triangle(1, px[0], py[0], px[1], py[1], px[2], py[2]);
}

// Sets perspective weights for the next textured triangle. It must follow
// prepare_precise_triangle, which clears them.
extern "C" void prepare_texture_triangle(int i0, int i1, int i2) {
    GpuCoreState* const gs = gpu_core();
    // Every early return below relies on this to leave correction off.
    gr_set_perspective_triangle(0, 0.0f, 0.0f, 0.0f);
    if (!gpu_texture_correction_enabled() || gs->gp0_cmd_source_addr == kUnknownSource) return;
    const int idx[3] = {i0, i1, i2};
    float q[3];
    for (int k = 0; k < 3; ++k) {
        int32_t x, y;
        uint16_t z = 0;
        // Reduces the address to an aligned offset within 2 MB of RAM: 0x80012344 becomes
        // 0x012344.
        const uint32_t address = (gs->gp0_cmd_source_addr + 4u * uint32_t(idx[k])) & 0x1FFFFC;
        // All three depths are needed, so one missing vertex turns correction off for the
        // triangle. A depth of 0 would also divide by zero below.
        if (!gte_precision_load_word(address, gs->gp0_cmd_buf[idx[k]], &x, &y, &z) || z == 0)
            return;
        q[k] = 1.0f / float(z);
    }
    const float m = std::max({q[0], q[1], q[2]});
    if (m <= 0.0f) return;
    // Weights are scaled so the nearest vertex gets 1: depths 1000, 2000 and 4000 give 1, 0.5 and
    // 0.25.
    gr_set_perspective_triangle(1, q[0] / m, q[1] / m, q[2] / m);
}

// Returns the live counters, not a copy; the GP0 stream increments them through this pointer.
extern "C" GpuFrameStats* gpu_frame_stats(void) {
    return &s_frame;
}
