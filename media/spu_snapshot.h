#pragma once
/* The layout version of the SPU blob in a savestate: what the write makes and the newest the
   read takes. A blob of an older layout is read through the same field walk at its own version;
   only the savestate loader asks for one. */
#include "media/spu.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { SPU_SNAPSHOT_VERSION = 0 };
int spu_snapshot_version(void);
int spu_snapshot_read_version(const void* blob, int length, int version);

#ifdef __cplusplus
}
#endif
