#pragma once
/* The host front end of a windowed session: SDL with its hints, the input configuration, the
 * audio device, one resizable window sized to the display aspect with its icon, the pacing
 * chosen from the panel's refresh rate, and one presenter: the OpenGL back end or SDL's 2-D
 * renderer over a streaming texture for the software rasterizer. */
#include <SDL_video.h>
#include <stdint.h>

struct SDL_Renderer;

#ifdef __cplusplus
extern "C" {
#endif

/* OpenGL 3.3 core profile, double buffered, with an 8-bit stencil buffer. */
void configure_core_gl_context_attributes(void);
/* The window size for a requested width *w (<= 0: automatic) at num:den, fitted to the primary
 * display's usable area when SDL knows it. */
void clamp_window_aspect(int* w, int* h, int num, int den);
/* The same rule with the usable area given: have_bounds 0 means none is known. */
void clamp_window_aspect_in(int* w, int* h, int num, int den, int have_bounds, int usable_w,
                            int usable_h);
/* SDL's current mode of a display (0: the primary one); 0, or -1 when SDL has none. */
int psx_sdl_get_current_display_mode(int display, SDL_DisplayMode* mode);
/* A renderer on the default driver; vsync 2 or more switches its vsync on. */
struct SDL_Renderer* psx_sdl_create_renderer(struct SDL_Window* window, int vsync);
/* "corvane.png" beside the program (or in its assets folders) as the window icon; silent when
 * there is none. */
void psx_apply_window_icon(struct SDL_Window* window, const char* argv0);

/* SDL's window flag for a fullscreen setting: 1 Borderless (the desktop's own mode), 2 Exclusive
 * (the display's mode changed for the window), anything else windowed (0). */
Uint32 window_fullscreen_flag(int32_t setting);
/* The fullscreen hotkey: a fullscreen window becomes windowed ("Windowed"), a window fullscreen
 * in the session's mode, Borderless unless Exclusive was chosen ("Fullscreen"). */
void window_fullscreen_toggle(void);

/* Pacing for a panel reported at refresh_hz (0 unknown): 1 paces to the panel (*period_ms set to
 * its period), 0 keeps the console's period, -1 when the rate is unknown. */
int host_refresh_pacing(float refresh_hz, double* period_ms);

#ifdef __cplusplus
}
#endif

struct WindowSetupInputs {
    const char* argv0 = nullptr;
    const char* title = "Corvane";
    const char* bezel_path = "";  // artwork drawn around the picture by the OpenGL presenter
    int32_t global_deadzone = -1; // negative: not set
    int32_t deadzone[2] = {-1, -1};
};

/* Opens the window and its presenter; 0 when the session can run, 1 when a fatal failure was
 * reported (the program ends with that exit code). */
int host_window_setup(const WindowSetupInputs& in);
/* Releases the presenter and the window (end of a session, tests). */
void host_window_teardown(void);
