#include "frontend/native_wide_switch.h"

#include "frontend/frontend_state.h"

extern "C" void psx_ws_set_native_wide(int on) {
    g_ws_native_wide = on ? 1 : 0;
}

extern "C" int psx_ws_get_native_wide(void) {
    return g_ws_native_wide;
}
