#pragma once
/* Debug commands over the pad input overrides. "buttons" is the pad's active-low button word
   (0 to 0xFFFF); "frames" a count of frames; "lx", "ly", "rx", "ry" stick bytes. */

#ifdef __cplusplus
extern "C" {
#endif

/* Holds "buttons" until cleared; with any stick key, also the sticks (missing ones 0x80). */
void handle_set_input(int id, const char* line);
/* Holds "buttons" for "frames" frames (default 1), sticks as above. */
void handle_press(int id, const char* line);
/* The word pad slot 0 answers with and the override state. */
void handle_pad_status(int id, const char* line);
void handle_clear_input(int id, const char* line);
void handle_input_route_clear(int id, const char* line);
/* One step: "buttons" for "frames" frames (0 holds for ever). */
void handle_input_route_append(int id, const char* line);
void handle_input_route_start(int id, const char* line);
void handle_input_route_stop(int id, const char* line);
void handle_input_route_status(int id, const char* line);
/* "on": 1 (default) or 0. */
void handle_turbo(int id, const char* line);
void handle_turbo_state(int id, const char* line);

#ifdef __cplusplus
}
#endif
