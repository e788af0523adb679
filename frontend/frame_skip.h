#pragma once
// The vertical blank's decisions on frames that are run but not shown: fast-forward while the
// Turbo key is held, one present in 30 during fast loading or a skipped movie, the wall-clock
// waits that go with them, and the display aspect that follows the window's shape. The windowed
// vertical blank applies them.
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
// The toast of the first held frame: "Fast forward: max" or "Fast forward: 3x".
void fast_forward_toast(int multiplier, char* text, int size);

// One frame of fast loading or movie skipping: 1 for the 29 frames of 30 left unshown.
int present_skip_tick(int* counter);

// What a windowed vertical blank knows once the guest's frame has run and its sound is handed
// over.
struct FramePlanInputs {
    bool ff_held;             // the Turbo key
    int ff_multiplier;        // 2..16 or FAST_FORWARD_MAX
    bool turbo;               // fast loading, or the BIOS's fast boot
    int load_wall_multiplier; // below 2: fast loading does not wait
    bool skipping;            // a movie is being skipped
    double frame_period_ms;   // 0 or less: no wall-clock wait at all
    bool wall_pace;           // the wall clock paces (driver vsync does not)
    bool paced_elsewhere;     // netplay or a re-simulation: no pacing or resampling here
    bool low_latency_input;   // resample the pads after the wait
    bool input_locked;        // the self-check forbids live input
    bool pads_scripted;       // pad 0 holds a word of the frame's own (movie Start, debug client)
};

// The state the decisions carry from frame to frame.
struct FramePlanState {
    bool turbo_was_down = false;
    int turbo_skip = 0; // fast-forward frames since the last present, masked by the period
    int load_skip = 0;  // 0..29
    int movie_skip = 0; // 0..29
};

enum FrameEnd { FRAME_PRESENT, FRAME_FAST_FORWARD_SKIP, FRAME_LOAD_SKIP, FRAME_MOVIE_SKIP };

// The frame's course, in order: the fast-forward wait, the fast-load wait, then either an end
// without present or the wall step (its wait, then the resample) before the present. A wait
// of 0 is none; each wait done is followed by the paced mark.
struct FramePlan {
    bool ff_toast; // the Turbo key went down this frame
    double ff_wait_ms;
    bool count_load_frame; // one more frame of fast loading reached its pacing
    double load_wait_ms;
    FrameEnd end;
    bool wall_step; // the frame is marked paced once the wall wait, if any, is done
    double wall_wait_ms;
    bool resample; // the pads are sampled again after the wall wait
};
// Decides one frame from its inputs, advancing the counters in *state; reads nothing else.
FramePlan frame_plan(const FramePlanInputs& in, FramePlanState* state);
// The session's counters.
FramePlanState* frame_plan_state();

// The aspect for a window of w x h pixels with the adaptive view: 4:3 when the window is not
// wider than that, else the widest allowed aspect, or the window's own shape (reduced) when it
// is narrower than that. False (nothing written) for a window without size.
bool adaptive_aspect(int w, int h, int max_num, int max_den, int* num, int* den);

// Forgets the cached speed and the session's counters (tests, a new session).
void frame_skip_reset();
