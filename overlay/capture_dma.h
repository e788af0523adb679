#pragma once
/* Overlay capture hooks around CD-ROM DMA loads into RAM. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Before a transfer overwrites RAM that may hold executed code. */
void overlay_capture_before_dma(uint32_t ram_offset, uint32_t length);
/* After a completed load; bytes points at RAM at ram_offset. */
void overlay_capture_on_dma(uint32_t ram_offset, uint32_t length, const uint8_t* bytes);

#ifdef __cplusplus
}
#endif
