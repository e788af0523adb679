#pragma once
// The vertical blank's decisions on frames that are run but not shown: fast-forward while the
// Turbo key is held, one present in 30 during fast loading or a skipped movie, and the display
// aspect that follows the window's shape. The windowed presentation applies them.
#include <cstdint>

enum { FAST_FORWARD_MAX = -1 };

// PSX_FAST_FORWARD_SPEED: unset or empty gives 4; "max", "MAX" or "0" the maximum; a number
// 2..16 itself; anything else 4.
int fast_forward_parse_speed(const char* text);
// The speed from the environment, read once.
int fast_forward_multiplier();
// Frames skipped between presents, as a mask: 1 for 2x..4x (every second frame shown), 3 above
// (every fourth).
int fast_forward_skip_period(int multiplier);

struct FastForwardFrame {
    bool skip;      // end the frame without presenting
    double wait_ms; // the wall-clock wait the pacer must still do (0: none)
};
// One frame with the Turbo key held or not; the first held frame shows the speed as a toast.
FastForwardFrame fast_forward_frame(bool held, double frame_period_ms);

// One frame of fast loading or movie skipping: 1 for the 29 frames of 30 left unshown.
int present_skip_tick(int* counter);

// The aspect for a window of w x h pixels with the adaptive view: 4:3 when the window is not
// wider than that, else the widest allowed aspect, or the window's own shape (reduced) when it
// is narrower than that. False (nothing written) for a window without size.
bool adaptive_aspect(int w, int h, int max_num, int max_den, int* num, int* den);

// Forgets the cached speed and the held state (tests, a new session).
void frame_skip_reset();
