#include "frontend/frame_skip.h"

#include "frontend/host_osd.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>

namespace {

constexpr int kDefaultSpeed = 4;
int s_multiplier = -2; // not read yet
bool turbo_was_down = false;
int turbo_skip = 0;

} // namespace

int fast_forward_parse_speed(const char* text) {
    if (!text || !text[0]) return kDefaultSpeed;
    if (!std::strcmp(text, "max") || !std::strcmp(text, "MAX") || !std::strcmp(text, "0"))
        return FAST_FORWARD_MAX;
    const int v = std::atoi(text);
    return v >= 2 && v <= 16 ? v : kDefaultSpeed;
}

int fast_forward_multiplier() {
    if (s_multiplier == -2)
        s_multiplier = fast_forward_parse_speed(std::getenv("PSX_FAST_FORWARD_SPEED"));
    return s_multiplier;
}

int fast_forward_skip_period(int multiplier) {
    return multiplier >= 2 && multiplier <= 4 ? 1 : 3;
}

FastForwardFrame fast_forward_frame(bool held, double frame_period_ms) {
    FastForwardFrame f{false, 0.0};
    if (!held) {
        turbo_skip = 0;
        turbo_was_down = false;
        return f;
    }
    const int m = fast_forward_multiplier();
    if (!turbo_was_down) {
        char text[40];
        if (m == FAST_FORWARD_MAX)
            std::snprintf(text, sizeof text, "Fast forward: max");
        else
            std::snprintf(text, sizeof text, "Fast forward: %dx", m);
        host_osd_push(text, 900);
        turbo_was_down = true;
    }
    if (m >= 2 && frame_period_ms > 0) f.wait_ms = frame_period_ms / m;
    turbo_skip = (turbo_skip + 1) & fast_forward_skip_period(m);
    f.skip = turbo_skip != 0;
    return f;
}

int present_skip_tick(int* counter) {
    *counter = (*counter + 1) % 30;
    return *counter != 0;
}

bool adaptive_aspect(int w, int h, int max_num, int max_den, int* num, int* den) {
    if (w <= 0 || h <= 0) return false;
    if (3LL * w <= 4LL * h) {
        *num = 4;
        *den = 3;
    } else if (static_cast<long long>(w) * max_den < static_cast<long long>(h) * max_num) {
        const int g = std::gcd(w, h);
        *num = w / g;
        *den = h / g;
    } else {
        *num = max_num;
        *den = max_den;
    }
    return true;
}

void frame_skip_reset() {
    s_multiplier = -2;
    turbo_was_down = false;
    turbo_skip = 0;
}
