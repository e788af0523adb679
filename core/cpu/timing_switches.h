#pragma once
/* The environment switches of the timing model, each read once and cached. */

#ifdef __cplusplus
extern "C" {
#endif

/* On unless the switch is set to a value beginning with "0" (unset or empty is on). */
int psx_env_on_unless_zero(const char* name);

#ifdef __cplusplus
}
#endif
