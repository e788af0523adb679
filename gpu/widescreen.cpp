// Least form of the widescreen layer: widescreen off (mode 0), so every query is the identity.
#include "gpu/widescreen.h"

extern "C" int gpu_ws_present_native_43(void) {
    return 0;
}

extern "C" int gpu_ws_precise_nclip_enabled(void) {
    return 0;
}

extern "C" void psx_ws_note_gte_project(int n) {
    (void)n;
}

extern "C" {
int32_t g_ws_bd_stretch_on = 1;
int32_t g_ws_bd_stretch_pct = 0;
}

// No primitive is tagged as backdrop while widescreen is off.
extern "C" int psx_ws_prim_in_backdrop(void) {
    return 0;
}
