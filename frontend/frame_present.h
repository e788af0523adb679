#pragma once
/* The last step of every vertical blank that is not skipped: the guest display the GPU
 * describes is shown blank, as plain 4:3, stretched wide or native-wide, built as a CPU frame
 * when the presenter needs one, and handed to the OpenGL presenter or drawn through SDL's 2-D
 * renderer. Main thread only. */
#include <stdint.h>

/* Presents this vertical blank's frame; true when it counts as presented. */
bool present_guest_frame();

/* A state load: the next frame is presented even while the display stays off, also when a blank
 * one was presented before the load. */
void present_force_after_load();
/* Forgets the presentation state kept from frame to frame (tests, a new session). */
void present_state_reset();

/* Where the SDL path draws a frame in the renderer's logical area (480 x m lines, g_logical_w
 * wide): a plain 4:3 frame (fit43) is 640 x m wide and centred; one of fewer than 240 lines
 * keeps the size of its lines and is centred vertically. */
struct PresentRect {
    int x, y, w, h;
};
PresentRect sdl_present_dest(bool fit43, int m, int logical_w, int display_height);

/* Whether a CPU frame of w x h pixels fits the staging frame (and the SDL texture, 640 x m
 * wide). */
bool present_frame_fits(int w, int h, uint64_t staging_pixels, int texture_w);

/* Notes one SDL present of elapsed_ms: true when vsync must be switched off now (the third
 * present of 251 ms or more while vsync is on). */
bool present_slow_guard_note(double elapsed_ms);
