#pragma once
/* The idle-skip detector of the interrupt check points. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Forgets the watched pattern after a savestate load; its last visit becomes `cycle`. */
void psx_idle_detector_reset(uint64_t cycle);

#ifdef __cplusplus
}
#endif
