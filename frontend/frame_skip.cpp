#include "frontend/frame_skip.h"

#include "config/env_switch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>

namespace {

constexpr int kDefaultSpeed = 4;
int s_multiplier = -2; // not read yet
FramePlanState s_state;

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
        s_multiplier = fast_forward_parse_speed(psx_env_live("PSX_FAST_FORWARD_SPEED"));
    return s_multiplier;
}

int fast_forward_skip_period(int multiplier) {
    return multiplier >= 2 && multiplier <= 4 ? 1 : 3;
}

void fast_forward_toast(int multiplier, char* text, int size) {
    if (!text || size <= 0) return;
    if (multiplier == FAST_FORWARD_MAX)
        std::snprintf(text, size_t(size), "Fast forward: max");
    else
        std::snprintf(text, size_t(size), "Fast forward: %dx", multiplier);
}

int present_skip_tick(int* counter) {
    *counter = (*counter + 1) % 30;
    return *counter != 0;
}

FramePlan frame_plan(const FramePlanInputs& in, FramePlanState* s) {
    FramePlan p{};
    p.end = FRAME_PRESENT;
    const bool timed = in.frame_period_ms > 0;
    if (!in.ff_held) {
        s->turbo_skip = 0;
        s->turbo_was_down = false;
    } else {
        p.ff_toast = !s->turbo_was_down;
        s->turbo_was_down = true;
        if (in.ff_multiplier >= 2 && timed) p.ff_wait_ms = in.frame_period_ms / in.ff_multiplier;
        s->turbo_skip = (s->turbo_skip + 1) & fast_forward_skip_period(in.ff_multiplier);
        if (s->turbo_skip != 0) {
            p.end = FRAME_FAST_FORWARD_SKIP;
            return p;
        }
    }
    if (in.turbo) {
        p.count_load_frame = true;
        if (in.load_wall_multiplier >= 2 && timed)
            p.load_wait_ms = in.frame_period_ms / in.load_wall_multiplier;
        if (present_skip_tick(&s->load_skip)) {
            p.end = FRAME_LOAD_SKIP;
            return p;
        }
    }
    if (in.skipping && present_skip_tick(&s->movie_skip)) {
        p.end = FRAME_MOVIE_SKIP;
        return p;
    }
    if (in.paced_elsewhere) return p;
    p.wall_step = true;
    // Fast-forward and fast loading set their own pace; a full period on top would undo it.
    if (!in.ff_held && p.load_wait_ms == 0 && in.wall_pace && timed)
        p.wall_wait_ms = in.frame_period_ms;
    // A word the frame put on pad 0 itself must reach the guest: live input would replace it.
    p.resample = in.low_latency_input && !in.input_locked && !in.pads_scripted;
    return p;
}

FramePlanState* frame_plan_state() {
    return &s_state;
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
    s_state = FramePlanState{};
}
