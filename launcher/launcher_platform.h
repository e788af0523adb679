#pragma once
/* The launcher window: an SDL window with an OpenGL 3.3 core context, its metrics, buffer swap
 * and close, and the texture loader for the launcher's pictures. Main thread only. */
#include <SDL2/SDL.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LauncherPlatform {
    SDL_Window* window;
    SDL_GLContext gl_context;
    int width, height;             /* logical units */
    int pixel_width, pixel_height; /* drawable pixels */
    float display_scale;           /* 1.0 when SDL reports 0 or less */
    unsigned char close_requested;
    int asked_width, asked_height; /* the size asked for at opening */
    unsigned char frame_fitted;    /* the desktop's frame was measured and the window fitted */
} LauncherPlatform;

typedef struct LauncherTexture {
    unsigned int id; /* GL texture name, 0 = none */
    int width, height;
} LauncherTexture;

/* Where the window opens: its requested size, made no larger than the usable area, centred in
 * that area. */
typedef struct LauncherWindowPlace {
    int x, y, w, h;
} LauncherWindowPlace;
LauncherWindowPlace launcher_window_fit(int width, int height, int area_x, int area_y, int area_w,
                                        int area_h);
/* The same over the first display's usable area (SDL's video subsystem must be up). */
LauncherWindowPlace launcher_window_place(int width, int height);

/* Whether closing the window also shuts SDL down (default yes). */
void launcher_platform_set_quit_sdl(int quit);
int launcher_platform_open(LauncherPlatform* p, const char* title, int width, int height);
void launcher_platform_refresh_metrics(LauncherPlatform* p);
void launcher_platform_present(LauncherPlatform* p);
void launcher_platform_close(LauncherPlatform* p);

LauncherTexture launcher_texture_load(const char* path);
/* The top-left pixel's colour, within tolerance per channel, becomes transparent. */
LauncherTexture launcher_texture_load_colorkey(const char* path, int tolerance);
void launcher_texture_free(LauncherTexture* t);
/* The colour key on RGBA pixels (exposed for tests); tolerance below 0 does nothing. */
void launcher_texture_apply_colorkey(unsigned char* rgba, int width, int height, int tolerance);

#ifdef __cplusplus
}
#endif
