#include "debug/present_stats.h"

extern "C" {

uint32_t g_present_slow_count = 0;
int g_present_vsync_disabled = 0;

} // extern "C"
