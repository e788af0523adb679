#include "overlay/overlay_escape.h"

extern "C" {

int g_call_unit_depth = 0;

// No overlay code runs and no shadow run exists yet, so there is nothing to clean up or veto.
void overlay_loader_shadow_escape_fixup(uint64_t) {}
void overlay_loader_shadow_scheduler_escape_fixup(void) {}
int overlay_loader_shadow_native_thread_switch_bail(void) {
    return 0;
}

} // extern "C"
