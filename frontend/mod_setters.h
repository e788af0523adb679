#pragma once
/* Frontend settings trusted plugins may choose. Each refuses out-of-range values with a message
 * and keeps its setting unset; the frontend clears them before activating plugins. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Multiplier 0 (uncapped) to 1024, release frames up to 60. */
int psx_mod_set_load_acceleration(uint32_t multiplier, uint32_t release_frames);
/* A divisor of 1 to 1024 without instant budget, or divisor 0 with a budget of 1 to 256. */
int psx_mod_set_disc_speed(uint32_t divisor, uint32_t instant_budget);
/* A non-empty image path; turns the bezel on. */
int psx_mod_set_bezel_artwork(const char* path);
/* The chosen bezel artwork, empty while none was chosen. */
const char* psx_mod_bezel_artwork(void);
void psx_mod_clear_bezel_artwork(void);

#ifdef __cplusplus
}
#endif
