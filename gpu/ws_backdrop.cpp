#include "gpu/ws_backdrop.h"

extern "C" {
int32_t g_ws_bd_stretch_on = 1;
int32_t g_ws_bd_stretch_pct = 0;
}

// No primitive is tagged as backdrop until the widescreen layer classifies packets.
extern "C" int psx_ws_prim_in_backdrop(void) {
    return 0;
}
