#include "core/session_values.h"

extern "C" {

uint64_t s_frame_count = 0;
uint32_t g_overlay_region_floor = PSX_OVERLAY_REGION_FLOOR_DEFAULT;

} // extern "C"
