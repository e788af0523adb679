#pragma once
/* SHA-256 (FIPS 180-4). The digest is the eight state words, each big-endian. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxSha256Context {
    uint32_t state[8];
    uint64_t total_bytes; /* bytes absorbed */
    uint8_t block[64];    /* partial block */
    uint64_t block_bytes; /* bytes held in `block` */
} PsxSha256Context;

void psx_sha256_init(PsxSha256Context* ctx);
void psx_sha256_update(PsxSha256Context* ctx, const void* data, uint64_t length);
void psx_sha256_final(PsxSha256Context* ctx, uint8_t out[32]);
void psx_sha256_compute(const void* data, uint64_t length, uint8_t out[32]);

#ifdef __cplusplus
}
#endif
