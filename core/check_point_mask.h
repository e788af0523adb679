#pragma once
/* The check points' mask (g_idle_check_mask, core/idle_skip.h) held at 0: every check point takes
   its full path, whatever the polls' and the idle detector's turns, until released. The blank
   holds it while its host frame waits for the next check point. */

#ifdef __cplusplus
extern "C" {
#endif

void psx_idle_check_mask_all(int on);

#ifdef __cplusplus
}
#endif
