#pragma once
/* Hooks the machine calls into the mod runtime and text translation. */

#ifdef __cplusplus
extern "C" {
#endif

/* Once per vertical blank, from the GPU. */
void mod_runtime_on_vblank(void);
/* A CPU-to-VRAM upload of the rectangle just finished. */
void text_xlate_vram_upload(int x, int y, int w, int h);

#ifdef __cplusplus
}
#endif
