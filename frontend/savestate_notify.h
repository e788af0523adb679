#pragma once
/* What the frontend does when the savestate layer reports: the result of a slot save or load, a
 * state applied to the machine, a rollback snapshot applied. Main thread, at the safe point. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A toast for the result of a requested save or load of slot 0..11. */
void psx_frontend_on_savestate_notify(int is_load, int slot, int ok);
/* After a slot or rewind load: mods, presentation, pacing, audio and 24-bit state start over. */
void psx_frontend_on_savestate_loaded(void);
/* The pads hold back inputs pressed before a load or a modal menu: from now_ms (SDL ticks)
 * for at least 90 ms and at most 700 ms. */
void savestate_input_guard_arm(uint32_t now_ms);
/* After a rollback snapshot load: as above but a running movie keeps its pacing. */
void psx_frontend_on_rb_snap_loaded(void);

#ifdef __cplusplus
}
#endif
