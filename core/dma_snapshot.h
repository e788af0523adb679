#pragma once
/* The layout version of the DMA section in a savestate: what the write makes and the newest the
   read takes. A blob of an older layout is read through the same field walk at its own version;
   only the savestate loader asks for one. */
#include "core/dma.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { PSX_DMA_SNAPSHOT_VERSION = 0 };
uint32_t dma_snapshot_version(void);
int dma_snapshot_read_version(const uint8_t* in, uint32_t length, uint32_t version);

#ifdef __cplusplus
}
#endif
