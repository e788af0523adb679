#pragma once
/* CRC-32 of ISO-HDLC / IEEE 802.3 (reflected polynomial 0xEDB88320), as zlib and PNG compute it. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Continues a CRC over the bytes without the initial and final inversion. */
uint32_t crc32_update(uint32_t crc, const void* data, uint64_t length);
/* The CRC-32 of the bytes: ~crc32_update(0xFFFFFFFF, data, length). */
uint32_t crc32_compute(const void* data, uint64_t length);

#ifdef __cplusplus
}
#endif
