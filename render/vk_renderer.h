#pragma once
/* The Vulkan presenter's entry points, called by the frontend where it calls the OpenGL ones.
 * There is no Vulkan implementation: nothing starts (init returns 0) and nothing presents, so a
 * Vulkan request stays on the software back end and the software presentation. */
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 0: not available. */
int vk_renderer_init_context(void);
void vk_renderer_shutdown(void);
void vk_renderer_set_present_mode(int swap_interval);
/* 0: not presented. */
int vk_renderer_present_vram(int x, int y, int w, int h, int linear, int force_4_3);
/* 0: no wide surface; the caller falls back to the VRAM entry point. */
int vk_renderer_present_wide(int base, int y, int h, int linear);
void vk_renderer_present_cpu(const void* pixels, int width, int height, int movie, int force_4_3);
void vk_renderer_present_blank(void);
void vk_renderer_sync_cpu(void);
void vk_renderer_restage_vram_after_savestate(void);
/* The debug server's Vulkan performance answer: "[]" (returns 2) when size >= 3, else 0 and
 * nothing written. */
int vk_perf_json(char* out, size_t size);

#ifdef __cplusplus
}
#endif
