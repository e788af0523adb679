/*
 * Defines the shared pad settings with their start values; the reset repeats those values by hand,
 * so both places must change together.
 */
#include "input/pad_settings.h"

extern "C" {

int32_t g_offline_pad_count = 2;
int32_t controller_deadzone = 3277;
int32_t controller_anti_deadzone = 0;
uint32_t g_savestate_input_guard_min_until = 0;
uint32_t g_savestate_input_guard_max_until = 0;

void pad_settings_reset(void) {
    g_offline_pad_count = 2;
    controller_deadzone = 3277;
    controller_anti_deadzone = 0;
    g_savestate_input_guard_min_until = 0;
    g_savestate_input_guard_max_until = 0;
}

} // extern "C"
