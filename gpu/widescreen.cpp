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
