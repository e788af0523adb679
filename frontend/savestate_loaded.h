#pragma once
/* What the frontend does once a savestate or rewind snapshot has been applied to the machine:
 * the mods' writes go back over the restored RAM, and every per-frame state that describes what
 * was on screen before the load starts again. Main thread, at the safe point of the load. */

#ifdef __cplusplus
extern "C" {
#endif

void psx_frontend_on_savestate_loaded(void);

#ifdef __cplusplus
}
#endif
