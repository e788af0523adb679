/*
 * Lets a test draw through the real GL presenter and inspect what reached the window. Each wrapped
 * overlay query goes to the shared OsdFakes or to the real function, depending on the active flag
 * at the moment of the call. After SetUp(), a test calls open(), draws, and reads the results that
 * observe() stores at each swap. Swaps can come from another thread, so mutex_ guards the count,
 * the thread flag and the picture, and the accessors return copies. SetUp() and TearDown() both
 * reset the fakes, so settings don't leak between tests.
 */
#include "present_fixture.h"

#include "frontend/host_osd.h"
#include "state/menu_panels.h"

#include <algorithm>

OsdFakes& osd_fakes() {
    static OsdFakes fakes;
    return fakes;
}

FakeImage solid(int w, int h, uint32_t argb) {
    FakeImage img;
    img.w = w;
    img.h = h;
    img.pixels.assign(size_t(w) * h, argb);
    return img;
}

namespace {

// An image without pixels is reported as absent: null, 0 x 0 and a return of 0. Otherwise the
// caller gets a pointer into the fake itself, valid only until that image is replaced or reset.
int hand_out(const FakeImage& img, void** pixels, int* width, int* height) {
    const bool shown = !img.pixels.empty();
    *pixels = shown ? const_cast<uint32_t*>(img.pixels.data()) : nullptr;
    *width = shown ? img.w : 0;
    *height = shown ? img.h : 0;
    return shown ? 1 : 0;
}

} // namespace

extern "C" {
int __real_host_osd_needs_present(void);
int __real_host_osd_image(void**, int*, int*);
int __real_host_osd_volume_image(void**, int*, int*);
void __real_host_osd_present_done(void);
int __real_psx_rewind_overlay_image(void**, int*, int*);
double __real_psx_rewind_slide(void);
int __real_psx_savestate_menu_overlay_image(void**, int*, int*);

int __wrap_host_osd_needs_present(void) {
    return osd_fakes().active ? osd_fakes().needs_present : __real_host_osd_needs_present();
}
int __wrap_host_osd_image(void** p, int* w, int* h) {
    return osd_fakes().active ? hand_out(osd_fakes().toast, p, w, h)
                              : __real_host_osd_image(p, w, h);
}
int __wrap_host_osd_volume_image(void** p, int* w, int* h) {
    return osd_fakes().active ? hand_out(osd_fakes().volume, p, w, h)
                              : __real_host_osd_volume_image(p, w, h);
}
void __wrap_host_osd_present_done(void) {
    // Unlike the queries, this one counts the call and still passes it on to the real function,
    // even with the fakes active.
    if (osd_fakes().active) ++osd_fakes().present_done;
    __real_host_osd_present_done();
}
int __wrap_psx_rewind_overlay_image(void** p, int* w, int* h) {
    return osd_fakes().active ? hand_out(osd_fakes().rewind, p, w, h)
                              : __real_psx_rewind_overlay_image(p, w, h);
}
double __wrap_psx_rewind_slide(void) {
    return osd_fakes().active ? osd_fakes().slide : __real_psx_rewind_slide();
}
int __wrap_psx_savestate_menu_overlay_image(void** p, int* w, int* h) {
    return osd_fakes().active ? hand_out(osd_fakes().menu, p, w, h)
                              : __real_psx_savestate_menu_overlay_image(p, w, h);
}
}

uint32_t shown(uint16_t word) {
    // Red sits in the low five bits of the word but goes to bits 16-23 of the result. Bit 15 is
    // dropped, so 0x7FFF and 0xFFFF both give 0xF8F8F8.
    uint32_t r = (word & 31u) << 3, g = ((word >> 5) & 31u) << 3, b = ((word >> 10) & 31u) << 3;
    return r << 16 | g << 8 | b;
}

void PresentTest::SetUp() {
    GlTest::SetUp();
    osd_fakes() = OsdFakes{};
    // Set before the observer is installed, because observe() compares the swapping thread with
    // it.
    main_ = std::this_thread::get_id();
    gl_renderer_set_display_aspect(4, 3);
    gl_renderer_set_fmv_filter(0);
    gl_renderer_set_swap_observer(&PresentTest::observe, this);
}

void PresentTest::TearDown() {
    gl_renderer_shutdown();
    // The observer holds a pointer to this fixture, so it must be removed before the fixture is
    // destroyed.
    gl_renderer_set_swap_observer(nullptr, nullptr);
    glr::interp_set_clock(nullptr, 0);
    glr::interp_inject_start_failure(false);
    gl_renderer_set_display_aspect(4, 3);
    gl_renderer_set_bezel(nullptr, 0, 0);
    osd_fakes() = OsdFakes{};
    GlTest::TearDown();
}

bool PresentTest::open(int width, int height, int scale) {
    gl_test_window_close(window_);
    window_ = gl_test_window(width, height);
    if (!window_) return false;
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(window_, &w, &h);
    // observe() reads back exactly width_ x height_ pixels, so the window must really have the
    // size asked for.
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
    width_ = width;
    height_ = height;
    if (!start_gl(scale)) return false;
    reset_gpu_on_gl();
    gl_renderer_invalidate_present();
    return true;
}

void PresentTest::observe(void* arg) {
    auto* self = static_cast<PresentTest*>(arg);
    std::vector<uint8_t> rgba(size_t(self->width_) * self->height_ * 4);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    // Rows must arrive tightly packed, whatever pack state the renderer left, or the index
    // arithmetic below would read the wrong pixels.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(0, 0, self->width_, self->height_, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    std::vector<uint32_t> pic(size_t(self->width_) * self->height_);
    for (int y = 0; y < self->height_; ++y)
        for (int x = 0; x < self->width_; ++x) {
            // GL returns the bottom row first, so the rows are flipped: at height 240, picture row
            // 0 comes from GL row 239.
            const uint8_t* p = &rgba[(size_t(self->height_ - 1 - y) * self->width_ + x) * 4];
            pic[size_t(y) * self->width_ + x] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        }
    // The slow read-back and conversion are done on local buffers; the lock covers only the
    // publishing of the result.
    std::lock_guard<std::mutex> lock(self->mutex_);
    ++self->swaps_;
    if (std::this_thread::get_id() != self->main_) self->off_main_ = true;
    self->picture_ = std::move(pic);
}

int PresentTest::swaps() {
    std::lock_guard<std::mutex> lock(mutex_);
    return swaps_;
}

std::vector<uint32_t> PresentTest::picture() {
    std::lock_guard<std::mutex> lock(mutex_);
    return picture_;
}

bool PresentTest::swapped_off_main_thread() {
    std::lock_guard<std::mutex> lock(mutex_);
    return off_main_;
}

uint32_t PresentTest::pixel(int x, int y_from_top) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Stands for "no swap yet". Stored pixels have a zero top byte, so none can equal it.
    if (picture_.empty()) return 0xDEADBEEF;
    return picture_[size_t(y_from_top) * width_ + x];
}

void PresentTest::fill(int x, int y, int w, int h, uint32_t bgr24) {
    gp0({0x02000000u | (bgr24 & 0xFFFFFF), uint32_t(y) << 16 | uint32_t(x),
         uint32_t(h) << 16 | uint32_t(w)});
}
