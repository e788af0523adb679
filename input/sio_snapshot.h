#pragma once
/* The layout version of the SIO blob in a savestate: what the write makes and the newest the
   read takes. A blob of an older layout is read through the same field walk at its own version;
   only the savestate loader asks for one. */
#include "input/sio.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { SIO_SNAPSHOT_VERSION = 0 };
uint32_t sio_snapshot_version(void);
int32_t sio_snapshot_read_version(const void* blob, uint32_t len, uint32_t version);

#ifdef __cplusplus
}
#endif
