#pragma once
/* The host's on-screen display: a short-lived message (toast), a persistent status line, a
 * vertical volume bar and the savestate and rewind panels, drawn over the game picture
 * independently of the guest. Text is rasterised with a built-in 8x8 font, doubled, into
 * 0xAARRGGBB images that the OpenGL presenter takes and the SDL renderer path draws here.
 * Main thread only. */
#include <stdint.h>

struct SDL_Renderer;

#ifdef __cplusplus
extern "C" {
#endif

enum {
    HOST_OSD_TEXT_MAX = 63,     /* characters kept of a toast or status text */
    HOST_OSD_TEXT_H = 24,       /* height of every text image */
    HOST_OSD_TEXT_MAX_W = 1032, /* 64 characters of 16 pixels and the margins */
    HOST_OSD_VOLUME_W = 32,
    HOST_OSD_VOLUME_H = 240,
    HOST_OSD_DEFAULT_MS = 2000
};

/* Shows a toast for ms milliseconds (<= 0: 2000); null or empty text changes nothing. */
void host_osd_push(const char* text, int ms);
/* Sets the status line; null or empty clears it. A living toast hides it. */
void host_osd_set_status(const char* text);
/* Shows the volume bar for a value (clamped to 0..100) without changing the volume. */
void host_osd_show_volume(int percent, int ms);
/* Adds delta to the host volume (0..100), shows the bar for 2000 ms and returns the volume. */
int host_volume_adjust(int delta);

/* 1 while something must be drawn this frame, or once more after something disappeared. */
int host_osd_needs_present(void);
/* The toast's (else the status line's) image for the OpenGL presenter; 0 and null, 0, 0 when
 * neither is shown. The pixels stay valid until the next call. */
int host_osd_image(void** pixels, int* width, int* height);
/* The 32 x 240 volume-bar image while the bar is shown; 0 and null, 0, 0 otherwise. */
int host_osd_volume_image(void** pixels, int* width, int* height);
/* A presenter presented: the request to clear a vanished element is done. */
void host_osd_present_done(void);
/* Draws every element on the SDL renderer path, before its present. */
void host_osd_draw_sdl(struct SDL_Renderer* renderer);

/* The millisecond clock expiry is measured on (SDL's tick count unless a test sets one; null
 * restores it). */
void host_osd_set_clock(uint32_t (*now_ms)(void));
/* Forgets every element and texture and sets the volume back to 100 (tests, a new session). */
void host_osd_reset(void);

#ifdef __cplusplus
}
#endif
