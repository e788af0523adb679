#pragma once
/* The program's window as the desktop knows it, told to whatever drives the window from outside
   (the freeze heartbeat's `window_id`). Main thread. */
#include <stdint.h>

struct SDL_Window;

/* The window's X id; 0 for none (no window, or a desktop other than X). */
uint64_t window_x11_id(SDL_Window* window);
/* Reports the window's X id. Called whenever the window may have been made anew: SDL replaces a
   window when a renderer needs a kind of surface it was not made with. */
void window_report_id(SDL_Window* window);
