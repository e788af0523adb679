#pragma once
/* PSX_ environment switches: each read once at first use and cached. Every switch has a row in
   config/switch_list.h (type, default, scope, description); `corvane --help-switches` prints it. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The switch's text, or null when unset. The pointer stays valid for the process. */
const char* psx_env_str(const char* name);
/* Set to anything but "" or "0". */
int psx_env_flag(const char* name);
/* Integer value (decimal, or hex with 0x); `fallback` when unset or not a number. */
long long psx_env_int(const char* name, long long fallback);

/* The switch's text as the environment holds it now, never cached: for switches read at each
   use, so a change between two uses takes effect. */
const char* psx_env_live(const char* name);

/* Forgets every cached value so the next read sees the environment again (tests only). */
void psx_env_reset_cache(void);

#ifdef __cplusplus
}
#endif
