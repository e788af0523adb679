// The overlay layer's values the CPU reads, at their power-on values.
#include "core/overlay_link.h"

extern "C" {

int32_t g_ds_recording = 0;
void (*g_overlay_flush_pending_cycles)(void) = nullptr;
uint32_t g_overlay_entries_gen = 1;
int g_call_unit_depth = 0;

} // extern "C"
