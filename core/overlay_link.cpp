// The overlay layer's values the CPU reads, at their power-on values.
#include "core/overlay_link.h"

extern "C" {

int32_t g_ds_recording = 0;
void (*g_overlay_flush_pending_cycles)(void) = nullptr;
uint32_t g_overlay_entries_gen = 1;

} // extern "C"

namespace {
int s_call_unit_depth = 0;
} // namespace

extern "C" int psx_call_unit_depth(void) {
    return s_call_unit_depth;
}

extern "C" void psx_set_call_unit_depth(int depth) {
    s_call_unit_depth = depth;
}
