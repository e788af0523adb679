// The renderers' backdrop stretch settings and the axis-aligned quad test; the native-wide
// transforms live in gpu/widescreen_native.cpp, the backdrop classification in
// gpu/widescreen_backdrop.cpp.
#include "gpu/widescreen.h"

#include <algorithm>

extern "C" int ws_axis_aligned_quad(const int32_t x[4], const int32_t y[4]) {
    int32_t x0 = x[0], x1 = x[0], y0 = y[0], y1 = y[0];
    for (int i = 1; i < 4; ++i) {
        x0 = std::min(x0, x[i]);
        x1 = std::max(x1, x[i]);
        y0 = std::min(y0, y[i]);
        y1 = std::max(y1, y[i]);
    }
    // Each corner of the bounding box must be taken by exactly one vertex.
    int seen = 0;
    for (int i = 0; i < 4; ++i) {
        const bool left = x[i] == x0, right = x[i] == x1, top = y[i] == y0, bottom = y[i] == y1;
        if (!(left || right) || !(top || bottom)) return 0;
        const int corner = (x[i] == x1 && x1 != x0 ? 1 : 0) | (y[i] == y1 && y1 != y0 ? 2 : 0);
        if (seen & (1 << corner)) return 0;
        seen |= 1 << corner;
    }
    return seen == 0xF;
}
