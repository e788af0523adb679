#pragma once
/* The layout version of the root counters section in a savestate: what the write makes and the newest the
   read takes. A blob of an older layout is read through the same field walk at its own version;
   only the savestate loader asks for one. */
#include "core/timers.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { PSX_TIMERS_SNAPSHOT_VERSION = 0 };
uint32_t timers_snapshot_version(void);
int timers_snapshot_read_version(const void* buffer, size_t length, uint32_t version);

#ifdef __cplusplus
}
#endif
