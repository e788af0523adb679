#pragma once
/* Frame interpolation: on displays faster than the guest (or uncapped), a thread of its own with
 * a second context sharing objects with the main one presents a blend of the last two guest
 * frames at the display's rate. Presentation only: the guest never sees it. */

#ifdef __cplusplus
extern "C" {
#endif

/* Switches interpolation on for a target of at least 50 presents a second (target_fps < 0:
 * uncapped; below 60: the display rate). The thread and its context are made at the first
 * enable and persist; blend_mode 1 is motion-adaptive, anything else linear. */
void gl_renderer_set_interpolation(int on, double host_hz, double target_fps, int blend_mode);
/* Suspends (menus, rewind, movies) or resumes; a change starts the history again. */
void gl_renderer_set_interpolation_suspended(int suspended);
/* Each pointer may be null. */
void gl_renderer_interpolation_diag(int* enabled, int* suspended, int* valid, double* host_hz,
                                    double* target_hz, unsigned long long* swaps);
/* Offers the rectangle (x, y, w, h) in VRAM pixels of framebuffer fbo (source 0 VRAM, 1 wide)
 * to the thread: 1 when the thread presents it, 0 when the caller must present it itself. */
int interp_capture(unsigned fbo, int x, int y, int w, int h, int linear, int force_4_3,
                   int source_path);

/* Blend length in counter ticks for captures `elapsed` ticks apart: between freq/240 and
 * freq/10. */
unsigned long long gl_interp_clamp_duration(unsigned long long elapsed, unsigned long long freq);
/* The rate the thread presents at for the frontend's target, or 0 when interpolation is not
 * wanted: -1 uncapped, target_fps from 60 up, else the display rate; wanted at 50 or more. */
double gl_interp_target_rate(int on, double host_hz, double target_fps);

#ifdef __cplusplus
}
#endif
