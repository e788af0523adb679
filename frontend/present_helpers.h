#pragma once
/* Small pieces of the presentation path with rules of their own: the SDL 2-D presentation made
 * on demand, drawing a texture with integer rectangles, "60 FPS smoothing" of games that draw
 * 30 pictures a second, and the two fixes of 24-bit (movie) frames. */
#include <stdint.h>

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Rect;

/* The SDL renderer's logical size at a staging scale and aspect (480 x scale lines). */
struct PresentSize {
    int w, h;
};
PresentSize sw_present_logical_size(int scale, int num, int den);

/* The stored frame of the smoothing with its sample hash. */
struct Smooth60State {
    uint32_t* pixels = nullptr;
    uint64_t capacity = 0;
    uint64_t hash = 0;
    uint32_t width = 0, height = 0;
    bool valid = false;
    bool repeat = false; // the stored frame was shown twice in a row
    bool logged = false;
};
extern Smooth60State g_smooth_60_state;

#ifdef __cplusplus
extern "C" {
#endif

/* Renderer, texture and staging frame for the software path: 0 when all exist (made as
 * needed), -1 without a window or when one cannot be made. */
int ensure_sw_sdl_present(void);
/* SDL_RenderCopy with the destination as float rectangle; either rectangle may be null. */
void psx_sdl_render_copy(struct SDL_Renderer* renderer, struct SDL_Texture* texture,
                         const struct SDL_Rect* src, const struct SDL_Rect* dst);

/* A 30 pictures-a-second game shows each picture twice (A A B B ...): with smoothing on, the
 * first showing of a new picture becomes the half-half blend with the previous one (A A AB B
 * ...), a hard cut excepted. Blends pixels in place; enabled false forgets the stored frame. */
void smooth_60_present(uint32_t* pixels, unsigned width, unsigned height, bool enabled);
/* Forgets the stored frame (state loads, a change of presenter). */
void smooth_60_reset(void);
/* The sample hash of a frame: every max(n / 4096, 1)-th pixel and the pixel count. */
uint64_t smooth_60_sample_hash(const uint32_t* pixels, uint64_t n);

/* Per presented frame, before it is built: a movie starting after MDEC was idle a while shows
 * two black frames first. */
void depth24_cutover_tick(bool depth24);
/* The same step with the two MDEC tests given (recent: 3 frames, long: 30 frames). */
void depth24_cutover_step(bool depth24, bool recent, bool long_active);
/* Frames still to black out; resets the cut-over state (state loads). */
int depth24_cutover_pending(void);
void depth24_cutover_reset(void);
/* After a state load: a movie restored mid-play (depth24_now) counts as already showing, so it
 * is not blacked out as a new one. */
void depth24_cutover_after_load(bool depth24_now);
void depth24_cutover_cancel_blank(void);
/* On every CPU-built 24-bit frame: black while a cut-over is pending, else the columns right of
 * the last movie upload's span (at least the last 8) black. */
void depth24_fix_trailing_margin(uint32_t* pixels, unsigned width, unsigned height,
                                 unsigned display_x);
/* The first column blanked for a row span limit (0: unknown) of a frame width wide. */
unsigned depth24_first_blank_column(int limit, unsigned width);

#ifdef __cplusplus
}
#endif
