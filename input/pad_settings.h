#pragma once
/* The pads' settings start-up lays down (project file, player settings, environment) and the
   input guard the savestate and menu code arms: input's own values, which the program writes. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Pads the offline session offers. */
extern int32_t g_offline_pad_count;
/* Stick dead zone and anti-dead zone, in stick units (0..32767). */
extern int32_t controller_deadzone, controller_anti_deadzone;
/* SDL milliseconds until which the pads read as released after a load or a modal menu (0: no
 * guard), and until which inputs still held from before are held back. */
extern uint32_t g_savestate_input_guard_min_until, g_savestate_input_guard_max_until;

/* Puts every value above back to its initial value. */
void pad_settings_reset(void);

#ifdef __cplusplus
}
#endif
