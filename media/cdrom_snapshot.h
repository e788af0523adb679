#pragma once
/* The layout version of the CD-ROM blob in a savestate: what the write makes and the newest the
   read takes. A blob of an older layout is read through the same field walk at its own version;
   only the savestate loader asks for one. */
#include "media/cdrom.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { CDROM_SNAPSHOT_VERSION = 0 };
uint32_t cdrom_snapshot_version(void);
int cdrom_snapshot_read_version(const void* blob, uint32_t length, uint32_t version);

#ifdef __cplusplus
}
#endif
