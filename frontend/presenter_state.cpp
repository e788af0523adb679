#include "frontend/presenter_state.h"

extern "C" {

SDL_Window* sdl_window = nullptr;
SDL_Renderer* sdl_renderer = nullptr;
SDL_Texture* sdl_texture = nullptr;
uint32_t* sdl_pixel_buf = nullptr;
uint64_t g_staging_pixels = 0;
int g_staging_scale = 0;
double g_host_refresh_hz = 0.0;
bool g_netplay_vsync_forced_off = false;

} // extern "C"
