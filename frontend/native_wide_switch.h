#pragma once
/* The native-wide presentation switch as the debug server turns it: the presenter reads it at
   the next frame, so storing it is the whole refresh. */
#ifdef __cplusplus
extern "C" {
#endif

void psx_ws_set_native_wide(int on);
int psx_ws_get_native_wide(void);

#ifdef __cplusplus
}
#endif
