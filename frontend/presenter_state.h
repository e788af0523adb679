#pragma once
/* The game window and its presenter, made once per session by the window set-up and used by
 * every vertical blank's presentation: which presenter is up, the SDL 2-D objects of the
 * software path and the CPU staging frame. */
#include <stdint.h>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

#ifdef __cplusplus
extern "C" {
#endif

extern struct SDL_Window* sdl_window;
extern struct SDL_Renderer* sdl_renderer;
extern struct SDL_Texture* sdl_texture;
/* The CPU frame: 32-bit pixels 0xAARRGGBB, 640 x s by 512 x s at staging scale s. */
extern uint32_t* sdl_pixel_buf;
/* Pixels sdl_pixel_buf holds, and the staging scale it was made for. */
extern uint64_t g_staging_pixels;
extern int g_staging_scale;
/* Refresh rate of the window's display, 0 when unknown. */
extern double g_host_refresh_hz;
/* A netplay session forced vsync off (nothing sets it outside netplay). */
extern bool g_netplay_vsync_forced_off;

#ifdef __cplusplus
}
#endif
