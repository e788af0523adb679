#pragma once
/* The layout version of the MDEC blob in a savestate: what the write makes and the newest the
   read takes. A blob of an older layout is read through the same field walk at its own version;
   only the savestate loader asks for one. */
#include "media/mdec.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { MDEC_SNAPSHOT_VERSION = 0 };
uint32_t mdec_snapshot_version(void);
/* The largest blob the MDEC can write (its parameter and output buffers full): its size varies
   with what is in flight, so a reader bounds a stored blob by this, not by the present size. */
uint32_t mdec_snapshot_max_bytes(void);
int mdec_snapshot_read_version(const void* blob, uint32_t length, uint32_t version);

#ifdef __cplusplus
}
#endif
