#pragma once
/* Pad input set through the debug server: a held button word (for a number of frames or until
   cleared), a stick override, a route of timed steps and the turbo switch. Button words are the
   pad's own active-low words (0xFFFF: nothing pressed). Emulation thread only. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { DEBUG_INPUT_ROUTE_STEPS = 4096 };

/* The button word to use this frame, -1 for none; counts the frame off the route or the held
   word. */
int debug_server_get_input_override(void);
/* 1 and the four stick bytes (lx, ly, rx, ry) while a stick override is set; else 0. */
int debug_server_get_axis_override(uint32_t* out);
int debug_server_turbo_enabled(void);

/* Once per frame, after the capture: pad slot 0 gets the override for this frame, and the host's
   own word back once no override remains. */
void debug_server_apply_input_to_pad(void);
/* 1 while that step keeps pad slot 0's buttons or sticks in place of the host's. */
int debug_server_pad_taken(void);

/* The state the input commands change. frames 0 holds until cleared. */
void debug_input_set_buttons(int buttons, int frames);
/* sticks null clears the stick override. */
void debug_input_set_axis(const uint8_t* sticks);
void debug_input_clear(void);
void debug_input_route_clear(void);
/* 0 when the route is full. */
int debug_input_route_append(uint32_t frames, uint16_t buttons);
/* 0 when the route is empty. */
int debug_input_route_start(void);
void debug_input_route_stop(void);
void debug_input_route_status(int* active, int* count, int* index, int* remaining);
void debug_input_held(int* buttons, int* frames);
void debug_input_set_turbo(int on);
/* Everything back to its start (tests). */
void debug_input_reset(void);

#ifdef __cplusplus
}
#endif
