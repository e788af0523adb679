// Native-wide mode: how wide the host surfaces are, which one the game draws into, the split-screen
// evidence and the netplay local viewport, and the primitive reshaping (HUD shift, full-screen and
// backdrop widening, wide clip bounds) that fills the extra columns. Emulation thread only.
#include "gpu/widescreen.h"

#include "gpu/gpu_internal.h"
#include "gpu/widescreen_config.h"
#include "gpu/widescreen_setup.h"
#include "gpu/gr_backend.h"

#include <algorithm>

namespace {
// Both halves unseen for long at start.
constexpr WsSplitScreen initial_split() {
    WsSplitScreen split{};
    // 255 lies far above kSplitRecentFrames, so no split is reported until both halves have been
    // seen.
    split.left_age = split.right_age = 255;
    return split;
}
// Initialised at compile time, so code running during start-up cannot see it half built.
constinit WsSplitScreen s_split = initial_split();
} // namespace

extern "C" WsSplitScreen* ws_split_screen(void) {
    return &s_split;
}

namespace {

constexpr int32_t kMaxDisplayW = 640, kMaxDisplayH = 512;
constexpr uint8_t kSplitRecentFrames = 8;
// The edge tolerance serves twice: for how closely a quad must reach the viewport sides and for
// how closely its vertices must sit at its own corners.
constexpr int32_t kBackdropEdge = 24, kBackdropMinHeight = 64;

int flag(int on) {
    return on ? 1 : 0;
}

// The display as the native-wide layout sees it: shown, 15-bit, with its clamped size.
struct Display {
    int32_t x, y, w, h;
    bool shown;     // enabled and 15-bit
    int32_t base_h; // height before interlace doubling
};

// Width and height are clamped, but the origin is passed on as reported.
Display display() {
    GPUDisplayInfo info;
    gpu_get_display_info(&info);
    return Display{info.x,
                   info.y,
                   std::min(info.width, kMaxDisplayW),
                   std::min(info.height, kMaxDisplayH),
                   !info.disabled && !info.depth24,
                   gpu_display_base_height()};
}

// The drawing area's right and bottom are inclusive while x1 and y1 are exclusive, hence the mix
// of < and >=. An area ending at 319 does not overlap a span starting at 320.
bool draw_area_overlaps(int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
    GpuCoreState* const gs = gpu_core();
    return int32_t(gs->draw_area_left) < x1 && int32_t(gs->draw_area_right) >= x0 &&
           int32_t(gs->draw_area_top) < y1 && int32_t(gs->draw_area_bottom) >= y0;
}

bool draw_area_at_remembered_fb() {
    GpuCoreState* const gs = gpu_core();
    // The extra limit of 4 bounds the index whatever ws_fb_n holds.
    for (uint32_t i = 0; i < gs->ws_fb_n && i < 4; ++i)
        if (gs->ws_fb_base[i] == gs->draw_area_left) return true;
    return false;
}

// True when the drawing area overlaps the local viewport's half of the display.
bool draw_area_in_local_viewport(int32_t* base_out) {
    int32_t base = 0, width = 0;
    if (!ws_local_viewport_layout(&base, &width, nullptr, nullptr)) return false;
    const Display d = display();
    if (width <= 0 || d.h <= 0) return false;
    if (!draw_area_overlaps(base, base + width, d.y, d.y + d.h)) return false;
    if (base_out) *base_out = base;
    return true;
}

// Left, centre or right third of the viewport by the element's centre: -1, 0 or +1.
int third_of(int32_t x, int32_t w, int32_t base, int32_t width) {
    // Six times the distance from the viewport's left edge to the element's centre, so the thirds
    // can be compared without division. With base 0 and width 320 the limits are 640 and 1280: x
    // 10, w 40 gives 180, so left; x 150, w 20 gives 960, so centre. A tie counts as centre.
    const int64_t c = 6 * int64_t(x) + 3 * int64_t(w) - 6 * int64_t(base);
    if (c < 2 * int64_t(width)) return -1;
    if (c > 4 * int64_t(width)) return 1;
    return 0;
}

} // namespace

extern "C" {

void gpu_ws_set_nw_hud_corners(int on) {
    ws_layer()->native_wide_hud_corners = flag(on);
}

void gpu_ws_set_nw_left_hud_packet_range(uint32_t lo, uint32_t hi) {
    // Segment bits are dropped here just as ws_nw_hud_shift drops them from the packet address.
    // The range excludes `hi`, and `lo` >= `hi` switches it off.
    ws_layer()->native_wide_left_hud_packet_lo = lo & 0x1FFFFFFF;
    ws_layer()->native_wide_left_hud_packet_hi = hi & 0x1FFFFFFF;
}

void gpu_ws_set_nw_backdrop(int on) {
    ws_layer()->native_wide_backdrop = flag(on);
}

void gpu_ws_set_nw_flat_backdrop(int on) {
    ws_layer()->native_wide_flat_backdrop = flag(on);
}

void gpu_ws_set_nw_phase_backdrop(int on) {
    ws_layer()->native_wide_phase_backdrop = flag(on);
}

// The renderers read the percentage as 0 (the backdrop stretch) or 100..400.
void gpu_ws_set_nw_textured_edges(int on, int edge_scale_pct) {
    ws_layer()->native_wide_textured_edges = flag(on);
    ws_layer()->tex_edge_pct = edge_scale_pct <= 0 ? 0 : std::clamp(edge_scale_pct, 100, 400);
}

int gpu_ws_set_nw_hud_tag_rects(int on) {
    ws_layer()->native_wide_hud_tag_rects = flag(on);
    return ws_layer()->native_wide_hud_tag_rects;
}

void gpu_ws_set_netplay_local_viewport(int on, int slot) {
    ws_layer()->local_viewport_cfg = flag(on);
    ws_layer()->local_viewport_slot = slot;
    // These settings affect which surface is drawn into, so the target is recomputed at once.
    ws_nw_sync_target();
}

int gpu_ws_nw_flat_backdrop_enabled(void) {
    return ws_layer()->native_wide_flat_backdrop;
}

int ws_local_viewport_layout(int32_t* base_x, int32_t* width, int32_t* present_width,
                             int32_t* offset) {
    // Needs mode 2 and an aspect wider than 4:3, tested by cross-multiplying to stay in integers.
    if (!ws_layer()->local_viewport_cfg || ws_layer()->mode != 2 ||
        3 * ws_config()->num <= 4 * ws_config()->den)
        return 0;
    if (ws_split_screen()->left_age > kSplitRecentFrames ||
        ws_split_screen()->right_age > kSplitRecentFrames)
        return 0;
    GPUDisplayInfo info;
    gpu_get_display_info(&info);
    if (info.disabled || info.depth24 || info.width < 2 || gpu_display_base_height() == 0) return 0;
    const int32_t wc = std::min(info.width, kMaxDisplayW);
    // An odd width cannot be split into two equal halves.
    if (wc & 1) return 0;
    const int32_t h = std::min(info.height, kMaxDisplayH);
    const int32_t half = wc / 2;
    // The width that gives the configured aspect at this height, rounded to nearest. For 320x240
    // at 16:9 the target is 427 and half is 160, so extra is 267, the present width is 426 after
    // rounding down to even, and the offset is 133.
    const int32_t target = (ws_config()->num * h + ws_config()->den / 2) / ws_config()->den;
    const int32_t extra = std::max(target, half) - half;
    if (extra < 2) return 0;
    // Slot 1 is the right half, and any other slot the left. Outputs are written only on success,
    // and each pointer may be null.
    if (base_x) *base_x = info.x + (ws_layer()->local_viewport_slot == 1 ? half : 0);
    if (width) *width = half;
    if (present_width) *present_width = (half + extra) & ~1;
    if (offset) *offset = extra / 2;
    return 1;
}

int32_t ws_disp_w(void) {
    int32_t width = 0;
    if (ws_local_viewport_layout(nullptr, &width, nullptr, nullptr)) return width;
    GPUDisplayInfo info;
    gpu_get_display_info(&info);
    // A display without a width counts as 320, so callers that divide by it do not get zero.
    return info.width == 0 ? 320 : std::min(info.width, kMaxDisplayW);
}

void ws_viewport(int32_t* base, int32_t* width) {
    if (!ws_local_viewport_layout(base, width, nullptr, nullptr)) {
        *base = 0;
        *width = ws_disp_w();
    }
}

int32_t ws_disp_h(void) {
    GPUDisplayInfo info;
    gpu_get_display_info(&info);
    return info.height == 0 ? 240 : std::min(info.height, kMaxDisplayH);
}

int32_t ws_nw_configured_offset(void) {
    return ws_nw_offset();
}

int32_t ws_nw_extra(void) {
    // The offset is the extra width on one side, so the total is twice that.
    return ws_native_wide_active() ? 2 * ws_nw_configured_offset() : 0;
}

int32_t ws_nw_present_width(void) {
    int32_t present = 0;
    // The local viewport's present width already contains its extra columns, so nothing is added
    // to it.
    if (ws_local_viewport_layout(nullptr, nullptr, &present, nullptr)) return present;
    return ws_disp_w() + ws_nw_extra();
}

int32_t gpu_ws_netplay_local_viewport_base_x(void) {
    int32_t base = 0;
    // A base of 0 can also be a real left half, so the width function, which returns 0 without a
    // viewport, is what tells the two apart.
    return ws_local_viewport_layout(&base, nullptr, nullptr, nullptr) ? base : 0;
}

int32_t gpu_ws_netplay_local_viewport_width(void) {
    int32_t present = 0;
    return ws_local_viewport_layout(nullptr, nullptr, &present, nullptr) ? present : 0;
}

int ws_display_viewport_draw_target(int32_t* x) {
    if (!ws_native_wide_active()) return 0;
    const Display d = display();
    if (!d.shown || d.w <= 0 || d.h <= 0) return 0;
    if (!draw_area_overlaps(d.x, d.x + d.w, d.y, d.y + d.h)) return 0;
    if (x) *x = d.x;
    return 1;
}

void ws_nw_sync_target(void) {
    if (!ws_native_wide_active()) {
        gr_wide_disable_target();
        return;
    }
    // Size and offset are passed on before a target is chosen.
    gr_wide_configure(ws_nw_present_width(), ws_nw_configured_offset());
    int32_t x = 0;
    // The local player's half comes first, because its base can differ from the display's origin.
    if (draw_area_in_local_viewport(&x)) {
        gr_wide_set_target(x);
        return;
    }
    // Tests the setting rather than the current layout, so with the option on but no split
    // detected the wide target is disabled below.
    if (!ws_layer()->local_viewport_cfg) {
        // An area overlapping the shown display uses the display's x. Otherwise a remembered
        // framebuffer base is accepted, which covers drawing into a buffer that is not on show.
        if (ws_display_viewport_draw_target(&x))
            gr_wide_set_target(x);
        else if (draw_area_at_remembered_fb())
            gr_wide_set_target(int32_t(gpu_core()->draw_area_left));
        return;
    }
    // The local half is not being drawn: the other player's half stays narrow.
    gr_wide_disable_target();
}

int gpu_last_frame_vertical_split_screen(void) {
    // Both halves must have been seen recently; one alone could be an ordinary partial drawing
    // area.
    return ws_split_screen()->left_age <= kSplitRecentFrames &&
           ws_split_screen()->right_age <= kSplitRecentFrames;
}

void gpu_vertical_split_debug(int* active, int* left_age, int* right_age) {
    if (active) *active = gpu_last_frame_vertical_split_screen();
    if (left_age) *left_age = ws_split_screen()->left_age;
    if (right_age) *right_age = ws_split_screen()->right_age;
}

// A drawing area that covers exactly one half of the display is evidence of a vertical split.
void split_trace_note_draw_area(void) {
    GpuCoreState* const gs = gpu_core();
    GPUDisplayInfo info;
    gpu_get_display_info(&info);
    if (info.disabled || info.depth24 || info.width < 256 || info.height < 128) return;
    const int32_t wc = std::min(info.width, kMaxDisplayW);
    const int32_t hc = std::min(info.height, kMaxDisplayH);
    // The display must have an even width and fit within the 1024x512 VRAM, otherwise its halves
    // cannot be compared with drawing areas.
    if ((wc & 1) || info.x + wc > 1024 || info.y + hc > 512) return;
    const int32_t left = int32_t(gs->draw_area_left), right = int32_t(gs->draw_area_right);
    if (right <= left || gs->draw_area_bottom <= gs->draw_area_top) return;
    SplitTrace& t = ws_split_screen()->now;
    // Evidence collected at another display size says nothing about this one. A stored width of 0
    // means no size has been noted yet.
    if (t.display_w != 0 && (t.display_w != wc || t.display_h != hc)) t.left = t.right = 0;
    t.display_w = uint16_t(wc);
    t.display_h = uint16_t(hc);
    const int32_t mid = info.x + wc / 2;
    // At width 320 the tolerance is 10 and the middle, from x 0, is 160. A left edge up to 10 with
    // a right edge in 149..169 marks the left half; a left edge in 150..170 with a right edge from
    // 309 marks the right half. The marks are only set here, so both can come from different
    // drawing areas.
    const int32_t tol = info.width >= 288 ? wc / 32 : 8;
    if (left <= info.x + tol && right >= mid - 1 - tol && right <= mid + tol - 1) t.left = 1;
    if (left >= mid - tol && left <= mid + tol && right >= info.x + wc - tol - 1) t.right = 1;
}

int32_t ws_nw_hud_shift(int32_t x, int32_t w) {
    if (!ws_native_wide_active()) return 0;
    const int32_t o = ws_nw_configured_offset();
    if (o <= 0) return 0;
    const uint32_t packet = gpu_core()->gp0_cmd_source_addr & 0x1FFFFFFF;
    const bool in_range =
        ws_layer()->native_wide_left_hud_packet_lo < ws_layer()->native_wide_left_hud_packet_hi &&
        packet >= ws_layer()->native_wide_left_hud_packet_lo &&
        packet < ws_layer()->native_wide_left_hud_packet_hi;
    // Packets inside the configured range may shift even when the general corner option is off.
    if (!in_range && !ws_layer()->native_wide_hud_corners) return 0;
    // With an anchor address set, tagged primitives stay where they are unless tag rects are
    // enabled.
    if (ws_layer()->anchor_addr != 0 && !ws_layer()->native_wide_hud_tag_rects &&
        psx_ws_prim_is_tagged())
        return 0;
    int32_t base = 0, width = 0;
    ws_viewport(&base, &width);
    // Elements in the outer thirds move outwards by the full offset, and centred ones stay.
    return third_of(x, w, base, width) * o;
}

void ws_expand_fullscreen_rect(int32_t* x, int32_t y, int32_t* w, int32_t h) {
    if (!ws_native_wide_active()) return;
    int32_t base = 0, width = 0;
    ws_viewport(&base, &width);
    // The rectangle must cover the viewport on all four sides. With width 320 and offset 53, x 0
    // and w 320 become -53 and 426; anything smaller is left alone.
    if (*x > base || y > 0 || *x + *w < base + width || y + h < ws_disp_h()) return;
    const int32_t o = ws_nw_configured_offset();
    *x -= o;
    *w += 2 * o;
}

void ws_nw_backdrop_stretch_quad(int32_t x[4], const int32_t y[4]) {
    if (!ws_layer()->native_wide_backdrop || !ws_native_wide_active()) return;
    const int32_t o = ws_nw_configured_offset();
    if (o < 1) return;
    int32_t base = 0, width = 0;
    ws_viewport(&base, &width);
    if (width <= 0) return;
    const int32_t x0 = *std::min_element(x, x + 4), x1 = *std::max_element(x, x + 4);
    const int32_t y0 = *std::min_element(y, y + 4), y1 = *std::max_element(y, y + 4);
    // Only a quad that comes within 24 pixels of both viewport sides, or passes them, counts as a
    // backdrop.
    if (x0 > base + kBackdropEdge || x1 < base + width - kBackdropEdge) return;
    if (y1 - y0 < kBackdropMinHeight) return;
    for (int i = 0; i < 4; ++i) {
        // Each vertex must lie near a corner of the quad's bounding box, which leaves slanted or
        // irregular shapes unstretched.
        const bool side = x[i] - x0 <= kBackdropEdge || x1 - x[i] <= kBackdropEdge;
        const bool end = y[i] - y0 <= kBackdropEdge || y1 - y[i] <= kBackdropEdge;
        if (!side || !end) return;
    }
    const int32_t c = base + width / 2;
    for (int i = 0; i < 4; ++i) {
        const int64_t d = x[i] - c;
        // Half the divisor with the sign of `d`, so the division rounds to nearest on both sides
        // of the centre. With width 320 and offset 53, x 0 becomes -53 and x 320 becomes 373; the
        // 64-bit product cannot overflow.
        const int64_t round = d >= 0 ? width / 2 : -(width / 2);
        x[i] = c + int32_t((d * (width + 2 * o) + round) / width);
    }
}

void draw_area_host_x_bounds(int32_t* lo, int32_t* hi) {
    GpuCoreState* const gs = gpu_core();
    *lo = int32_t(gs->draw_area_left);
    *hi = int32_t(gs->draw_area_right);
    if (!ws_native_wide_active()) return;
    const int32_t o = ws_nw_configured_offset();
    if (o <= 0) return;
    // The bounds widen only when drawing reaches a wide surface; the conditions mirror those used
    // for choosing a target.
    const bool wide_target = draw_area_in_local_viewport(nullptr) ||
                             ws_display_viewport_draw_target(nullptr) ||
                             draw_area_at_remembered_fb();
    if (!wide_target) return;
    // The upper bound is inclusive and never shrinks below the drawing area's own. An area of
    // 0..319 with width 320 and offset 53 becomes -53..372.
    int32_t base = 0, width = 0;
    ws_viewport(&base, &width);
    *lo = int32_t(gs->draw_area_left) - o;
    *hi = std::max(int32_t(gs->draw_area_right), int32_t(gs->draw_area_left) + o + width - 1);
}

} // extern "C"
