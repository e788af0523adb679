#pragma once
/* IPS, IPS32 and BPS patchers over images held in memory. Each returns true with a newly
 * allocated target (free it with free()) or false with the outputs untouched; every buffer
 * allocated on the way is freed. Sizes, offsets and cursors are overflow-checked and the target
 * may not exceed ROM_PATCH_MAX_TARGET, tested before anything is allocated; an IPS target may
 * not outgrow the source and the patch together (with the bytes its run records spell out), an
 * IPS32 target not the larger of its source and ROM_PATCH_IPS32_MAX_TARGET, and a BPS target's
 * buffer grows only as its actions produce bytes. */
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The largest image a patch may produce (1 GiB, above every cartridge and disc track). */
#define ROM_PATCH_MAX_TARGET ((size_t)1 << 30)
/* The largest image an IPS32 patch may grow its source to: 128 MiB, twice the largest cartridge
   image. IPS32 exists to reach past the 16 MiB an IPS offset addresses, and its run records
   spell 64 KiB each in 9 bytes, so a small patch could otherwise ask for a gigabyte. */
#define ROM_PATCH_IPS32_MAX_TARGET ((size_t)128 << 20)

/* 0 unknown, 1 "PATCH", 2 "IPS32", 3 "BPS1". */
int ips_detect_format(const uint8_t* patch, size_t length);
bool ips_apply(const uint8_t* source, size_t source_length, const uint8_t* patch,
               size_t patch_length, uint8_t** target, size_t* target_length);
bool bps_apply(const uint8_t* source, size_t source_length, const uint8_t* patch,
               size_t patch_length, uint8_t** target, size_t* target_length);
/* One variable-length BPS number at *cursor, never reading at or past limit. */
bool bps_read_number(const uint8_t* patch, size_t limit, size_t* cursor, uint64_t* value);
/* Chooses the patcher from the header. */
bool rom_patch_apply(const uint8_t* source, size_t source_length, const uint8_t* patch,
                     size_t patch_length, uint8_t** target, size_t* target_length);
/* The same, naming why a patch was refused in *reason (a constant text) when it is given. */
bool rom_patch_apply_explained(const uint8_t* source, size_t source_length, const uint8_t* patch,
                               size_t patch_length, uint8_t** target, size_t* target_length,
                               const char** reason);

#ifdef __cplusplus
}
#endif
