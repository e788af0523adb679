#pragma once
/* The launcher's own small utilities: standard CRC-32, SHA-1 and SHA-256, and the writer of a
 * blank, formatted memory-card file. Self-contained C functions. */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { kLoomkitMemcardSize = 131072 };

/* CRC-32 as zlib computes it (reflected 0xEDB88320, initial and final XOR 0xFFFFFFFF). */
uint32_t loomkit_crc32_compute(const void* data, size_t length);
void loomkit_sha256_compute(const void* data, size_t length, uint8_t out[32]);
void loomkit_sha1_compute(const void* data, size_t length, uint8_t out[20]);
/* 40 lowercase hex characters and a NUL. */
void loomkit_sha1_hex(const uint8_t digest[20], char out[41]);
/* Fills a 131,072-byte blank card image. */
void loomkit_memcard_build_image(uint8_t image[kLoomkitMemcardSize]);
/* Writes a blank card to a new file. 0 when the whole card was written; -1 for a null or empty
 * path, a path that already holds a file (an existing card is never overwritten), or any
 * failure to create, write, flush or publish it, which leaves nothing behind. */
int loomkit_memcard_format_file(const char* path);

#ifdef __cplusplus
}
#endif
