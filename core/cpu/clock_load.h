#pragma once
/* The clock's side of a machine load. */
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The devices stand at the clock as it is now (a load set both): the next catch-up starts from
   here and asks every device where its next event lies. */
void psx_devices_synced_to_now(void);

/* The clock's part of a savestate: the guest cycle count (pending batches folded in first), a
   little-endian u64. A read sets the clock and the devices at it; 0 for any other length. */
enum { PSX_CLOCK_SNAPSHOT_BYTES = 8 };
void psx_clock_snapshot_write(void* buffer);
int psx_clock_snapshot_read(const void* buffer, size_t length);

#ifdef __cplusplus
}
#endif
