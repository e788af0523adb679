#pragma once
// A GL pipeline on a window of a chosen size with every swap observed: the back buffer is read
// just before each swap, on whichever thread presents. The on-screen display and menu overlays
// the presenter asks for can be replaced by fakes (the link wraps their functions).
#include "gl_fixture.h"

#include "render/gl_diag.h"
#include "render/gl_interp.h"
#include "render/gl_present.h"

#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

// An image the fakes hand out (pixels 0xAARRGGBB, i.e. bytes B, G, R, A).
struct FakeImage {
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
};
struct OsdFakes {
    bool active = false;
    int needs_present = 0;
    FakeImage toast, volume, rewind, menu;
    double slide = 0.0;
    int present_done = 0;
};
OsdFakes& osd_fakes();
// A w x h image of one colour.
FakeImage solid(int w, int h, uint32_t argb);

class PresentTest : public GlTest {
  public:
    void SetUp() override;
    void TearDown() override;
    // Replaces the window by a W x H one and builds the pipeline on it.
    bool open(int width, int height, int scale = 1);

    // The swaps seen so far and the newest picture (0xRRGGBB, row 0 at the top).
    int swaps();
    std::vector<uint32_t> picture();
    bool swapped_off_main_thread();
    uint32_t pixel(int x, int y_from_top);

    // A w x h image transfer into VRAM at (x, y) of the pixels fn(x, y) gives.
    template <typename Fn> void upload(int x, int y, int w, int h, Fn fn) {
        gp0({0xA0000000u, uint32_t(y) << 16 | uint32_t(x), uint32_t(h) << 16 | uint32_t(w)});
        std::vector<uint16_t> px;
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                px.push_back(fn(x + c, y + r));
        if (px.size() & 1) px.push_back(0);
        for (size_t i = 0; i < px.size(); i += 2)
            gpu_write_gp0(uint32_t(px[i]) | uint32_t(px[i + 1]) << 16);
    }
    // A GP0 fill (x and width in steps of 16) with a command colour, red in bits 0-7.
    void fill(int x, int y, int w, int h, uint32_t bgr24);

    int width_ = 0, height_ = 0;

  private:
    static void observe(void* self);
    std::mutex mutex_;
    int swaps_ = 0;
    bool off_main_ = false;
    std::thread::id main_;
    std::vector<uint32_t> picture_;
};

// A VRAM word as the scaled target shows it: each 5-bit channel c becomes c << 3.
uint32_t shown(uint16_t word);
