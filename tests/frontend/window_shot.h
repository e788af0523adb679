#pragma once
// Screenshots of X windows on the tests' virtual display, taken by ImageMagick's import as a
// user would, and the checks the windowed tests make on them.
#include "tests/frontend/sine_measure.h"
#include "tests/support/golden_image.h"
#include "tests/support/scoped_env.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

struct WindowShot {
    std::vector<uint8_t> rgb; // packed RGB, row 0 on top
    int w = 0, h = 0;
    const uint8_t* at(int x, int y) const { return &rgb[(size_t(y) * w + x) * 3]; }
};

// The window's picture through `import -window`; empty when the shot failed. import can wait on
// the X server for good when the window changes under it, so it gets a time limit.
inline WindowShot shoot_window(unsigned long id, const std::filesystem::path& png) {
    WindowShot s;
    const std::string cmd = "timeout -k 5 30 import -window " + std::to_string(id) +
                            " png:" + png.string() + " 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return s;
    if (!load_png_rgb(png, &s.rgb, &s.w, &s.h)) s = WindowShot{};
    return s;
}

// Pixels of the rectangle (x, y, w, h) that are not pure black.
inline size_t non_black_in(const WindowShot& s, int x0, int y0, int w, int h) {
    size_t n = 0;
    for (int y = y0; y < y0 + h; y++)
        for (int x = x0; x < x0 + w; x++) {
            const uint8_t* p = s.at(x, y);
            n += p[0] || p[1] || p[2];
        }
    return n;
}

// Pixels of two pictures of one size whose channels differ by more than `tolerance`.
inline size_t pixels_differing(const WindowShot& a, const WindowShot& b, int tolerance) {
    size_t n = 0;
    for (size_t i = 0; i + 2 < a.rgb.size() && i + 2 < b.rgb.size(); i += 3) {
        bool off = false;
        for (int c = 0; c < 3; c++)
            off |= std::abs(int(a.rgb[i + c]) - int(b.rgb[i + c])) > tolerance;
        n += off;
    }
    return n;
}
