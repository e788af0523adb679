// Least form: no mod frame hooks and no text translation are active yet.
#include "mods/mod_runtime_hooks.h"

extern "C" void mod_runtime_on_vblank(void) {}

extern "C" void text_xlate_vram_upload(int x, int y, int w, int h) {
    (void)x;
    (void)y;
    (void)w;
    (void)h;
}
