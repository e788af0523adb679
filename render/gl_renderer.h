#pragma once
/* The OpenGL back end's own entry points (the drawing operations are its GrBackend table, see
 * gl_backend.h). Main thread only; the window comes from SDL. */
#include "render/gl_interp.h"
#include "render/gl_present.h"
#include "render/gl_renderer_settings.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct SDL_Window;

/* Makes the context on the window and builds the whole pipeline: 1 ready, 0 when the caller
 * must stay on the software back end (the reason and the fallback line are printed). */
int gl_renderer_init_context(struct SDL_Window* window);
/* 1 vsync, 0 immediate, -1 adaptive (1 when adaptive is refused). */
void gl_renderer_set_swap_interval(int n);
/* Reads the GL picture back into the software VRAM and destroys the context. */
void gl_renderer_shutdown(void);
/* Makes the software VRAM hold everything GL has drawn. */
void gl_renderer_sync_cpu(void);
/* Draws pending batches and uploads queued CPU writes. */
void gl_renderer_flush_cpu_uploads(void);
/* After the software VRAM was replaced wholesale (state load, GPU reset): upload all of it. */
void gl_renderer_restage_vram_after_savestate(void);
/* Dual-raster mode: the software rasterizer draws everything too and stays authoritative. */
void gl_renderer_set_cpu_auth_dual(int on);
int gl_renderer_cpu_auth_dual(void);
/* 1 when a present tile overlapping the rectangle changed since it was last presented. */
int gl_renderer_present_rect_dirty(int x, int y, int w, int h);
void gl_renderer_present_probe_reset(void);
void gl_renderer_present_probe_take(uint64_t* skip, uint64_t* swap, uint64_t* marks,
                                    int* force_remaining);
/* 1 while the pipeline is built and usable. */
int gl_renderer_ready(void);
/* Replaces SDL's entry-point lookup (null restores it); lets a test stand in for a driver. */
void gl_renderer_set_proc_lookup(void* (*lookup)(const char* name));

/* Work counters of the GL side since the last reset: draw calls, upload flushes and the
 * rectangles they carried, packs of drawn pixels and readbacks into the software VRAM. */
typedef struct GlRendererCounts {
    uint64_t draw_calls;
    uint64_t batch_flushes;
    uint64_t upload_flushes;
    uint64_t upload_rects;
    uint64_t packs;
    uint64_t readbacks;
} GlRendererCounts;
void gl_renderer_counts(GlRendererCounts* out);
void gl_renderer_counts_reset(void);

#ifdef __cplusplus
}
#endif
