// What every swapping present draws over the picture (toast or status line, volume bar, rewind
// browser, savestate menu), the swap itself, and the bezel drawn in the bars around the VRAM
// picture.
#include "core/host_services.h"
#include "render/gl_internal.h"
#include "render/gl_present.h"

#include <algorithm>

namespace glr {

GLuint s_bezel_tex = 0, s_osd_tex = 0;
// The size of the storage s_osd_tex has now. It goes back to 0 whenever the name is dropped,
// because a matching size makes the next upload write into existing storage, which a new texture
// lacks.
int s_osd_tw = 0, s_osd_th = 0;

namespace {

void (*s_swap_observer)(void*) = nullptr;
void* s_swap_observer_arg = nullptr;

// Clears the name even when deleting is not possible, so later code sees no texture and makes a
// new one.
void delete_texture(GLuint* tex, bool may_delete) {
    if (*tex && may_delete) glDeleteTextures(1, tex);
    *tex = 0;
}

} // namespace

void present_release_objects() {
    const bool current = main_context_current();
    delete_texture(&s_bezel_tex, current);
    delete_texture(&s_osd_tex, current);
    s_osd_tw = s_osd_th = 0;
}

} // namespace glr

using namespace glr;

extern "C" void gl_renderer_set_swap_observer(void (*observer)(void* arg), void* arg) {
    s_swap_observer = observer;
    s_swap_observer_arg = arg;
}

// Here y counts down from the top of the window while the viewport counts up from the bottom: in a
// 480-row window, 32 rows at y 8 land at viewport row 440.
extern "C" void gl_draw_osd_image(const void* pixels, int width, int height, int drawn_w,
                                  int drawn_h, int x, int y, int window_w, int window_h) {
    if (!pixels || width <= 0 || height <= 0 || drawn_w <= 0 || drawn_h <= 0 || window_w <= 0 ||
        window_h <= 0 || !s_prog.present)
        return;
    // Cut at the right and bottom edges: the whole image is squeezed into what is left.
    drawn_w = std::min(drawn_w, window_w - x);
    drawn_h = std::min(drawn_h, window_h - y);
    if (drawn_w <= 0 || drawn_h <= 0) return;
    if (!s_osd_tex) glGenTextures(1, &s_osd_tex);
    gl.ActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_osd_tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Unpack state belongs to the context and the bezel upload leaves an alignment of 1, so both
    // values are set before the pixels are read.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (width == s_osd_tw && height == s_osd_th) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                     pixels);
        s_osd_tw = width;
        s_osd_th = height;
    }
    // Images replace what is below them; their alpha is not used.
    present_draw(s_osd_tex, false, 0, 0, 1, 1, x, window_h - y - drawn_h, drawn_w, drawn_h);
}

namespace glr {

namespace {

// Copies the source's pixels, so the images can be drawn later and on another thread. A source
// with nothing to show leaves w at 0, which swap_with_osd_images tests before drawing.
void take_image(int (*source)(void**, int*, int*), OsdImage* out) {
    void* px = nullptr;
    int w = 0, h = 0;
    if (!source(&px, &w, &h) || !px || w <= 0 || h <= 0) {
        out->w = out->h = 0;
        return;
    }
    const auto* first = static_cast<const uint32_t*>(px);
    out->pixels.assign(first, first + size_t(w) * size_t(h));
    out->w = w;
    out->h = h;
}

} // namespace

void osd_gather(OsdImages* out) {
    take_image(psx_host_services().osd.image, &out->text);
    take_image(psx_host_services().osd.volume_image, &out->volume);
    take_image(psx_host_services().osd.rewind_image, &out->rewind);
    take_image(psx_host_services().osd.menu_image, &out->menu);
    out->rewind_slide = psx_host_services().osd.rewind_slide();
    psx_host_services().osd.present_done();
}

// Runs on the main thread and on the interpolation thread. Later images cover earlier ones, so the
// menu goes last; without a usable window size or program the swap still happens.
void swap_with_osd_images(const OsdImages& images) {
    if (!gl_has_window() || !current_context()) return;
    int W = 0, H = 0;
    if (s_prog.present && window_pixels(&W, &H)) {
        // Whole-number scale and margin: 1080 rows give k = 2 and d = 16, and fewer than 480 rows
        // still give k = 1.
        const int k = std::clamp(H / 480, 1, 8), d = 8 * k;
        if (const OsdImage& t = images.text; t.w > 0)
            gl_draw_osd_image(t.pixels.data(), t.w, t.h, k * t.w, k * t.h, d, d, W, H);
        if (const OsdImage& v = images.volume; v.w > 0) {
            int vx = W - d - k * v.w;
            // A bar too wide for the window starts at the left margin and gl_draw_osd_image fits
            // it into the rest.
            if (vx < d) vx = d;
            int vy = k * v.h < H ? (H - k * v.h) / 2 : d;
            gl_draw_osd_image(v.pixels.data(), v.w, v.h, k * v.w, k * v.h, vx, vy, W, H);
        }
        if (const OsdImage& r = images.rewind; r.w > 0) {
            // Scaled by H / 480, so 120 rows become 270 at H = 1080. When that would give fewer
            // than 8 rows the image keeps its own height.
            const int u = static_cast<int64_t>(H) * r.h < 3840 ? r.h : r.h * H / 480;
            // The strip rises from the bottom edge: with u = 270 a slide of 0.5 gives top = 945 at
            // H = 1080, and a slide of 0 puts it at H, where gl_draw_osd_image draws nothing.
            const int top =
                H - static_cast<int>(static_cast<double>(u) * images.rewind_slide + 0.5);
            gl_draw_osd_image(r.pixels.data(), r.w, r.h, W, u, 0, top, W, H);
        }
        if (const OsdImage& m = images.menu; m.w > 0)
            gl_draw_osd_image(m.pixels.data(), m.w, m.h, W, H, 0, 0, W, H);
    }
    // Called after all drawing and before the swap, on whichever thread presents; on the
    // interpolation thread its lock is held.
    if (s_swap_observer) s_swap_observer(s_swap_observer_arg);
    swap_window();
}

} // namespace glr

extern "C" void gl_swap_with_osd(void) {
    if (!gl_has_window() || !current_context()) return;
    static OsdImages images; // main thread only; its buffers are reused frame after frame
    osd_gather(&images);
    swap_with_osd_images(images);
}

extern "C" int gl_renderer_set_bezel(const void* rgba, int width, int height) {
    // Deleting needs the context; without it the name is only forgotten.
    delete_texture(&s_bezel_tex, main_context_current());
    // Removing the bezel counts as success; 0 is returned only when a wanted one could not be
    // made.
    if (!rgba || width <= 0 || height <= 0) return 1;
    if (!gl_main_context() || !s_raster_ok) return 0;
    glGenTextures(1, &s_bezel_tex);
    if (!s_bezel_tex) return 0;
    glBindTexture(GL_TEXTURE_2D, s_bezel_tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glBindTexture(GL_TEXTURE_2D, 0);
    return 1;
}

extern "C" int gl_renderer_has_bezel(void) {
    return s_bezel_tex ? 1 : 0;
}
