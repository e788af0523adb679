#pragma once
/* The interrupt controller's part of a savestate: I_STAT, I_MASK and the cycles since the last
   vertical blank, little-endian words in that order. A blob of the older 8-byte layout ends
   before the last word, which then restarts from 0. */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { PSX_INTERRUPTS_SNAPSHOT_BYTES = 12, PSX_INTERRUPTS_SNAPSHOT_OLDER_BYTES = 8 };
void interrupts_snapshot_write(void* buffer);
/* 1 when the blob has one of the two layouts (then applied), else 0 and nothing changes. */
int interrupts_snapshot_read(const void* buffer, size_t length, uint32_t version);

#ifdef __cplusplus
}
#endif
