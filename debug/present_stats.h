#pragma once
/* Presentation figures the frontend records for the diagnostics. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Presents that took too long; 1 when the present path switched vsync off. */
extern uint32_t g_present_slow_count;
extern int g_present_vsync_disabled;
/* The host stack-use profile as one JSON object (diagnostic_rings.cpp); returns the length
 * written, never more than size - 1. */
int stack_profile_json(char* buf, int size);

#ifdef __cplusplus
}
#endif
