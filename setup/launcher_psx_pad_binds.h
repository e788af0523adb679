#pragma once
/* The launcher's store of gamepad bindings in input.ini: the global mapping of "[mapping]" and up
 * to 16 known pads, each a profile keyed by its SDL GUID text with a display name, whether the
 * user gave that name, a deadzone in percent and its own 24 sources ("[mapping.<guid>]", listed
 * in "[gamepads]"). Every operation first loads the file when the store holds another path (null
 * means "input.ini"); every change rewrites the file, keeping the sections the store does not
 * own. Inputs are 0..23 in the order up, down, left, right, triangle, circle, cross, square, l1,
 * l2, r1, r2, l3, r3, start, select and the eight stick directions. */
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Reloads from the file; a file without stick-direction lines (or none at all) is rewritten. */
void lmk_psx_pad_binds_init(const char* path);
/* Records a pad seen: takes a usable name unless the user named the pad; deadzone < 0 keeps it. */
void lmk_psx_pad_binds_remember(const char* path, const char* guid, const char* name,
                                int32_t deadzone);
void lmk_psx_pad_binds_save_profile(const char* path, const char* guid, const char* name,
                                    bool name_custom, int32_t deadzone);
void lmk_psx_pad_binds_rename(const char* path, const char* guid, const char* name);
void lmk_psx_pad_binds_delete(const char* path, const char* guid);
/* kind 1: SDL button `index`; 2: SDL axis `index` in `direction`'s sign; else unbound. */
void lmk_psx_pad_binds_set(const char* path, const char* guid, int32_t input, int32_t kind,
                           int32_t index, int32_t direction);
/* The profile's 24 sources back to the defaults. */
void lmk_psx_pad_binds_reset(const char* path, const char* guid);
/* The source shown for one input: the profile's, else the global one, else the default. */
void lmk_psx_pad_binds_label(const char* path, const char* guid, int32_t input, char* out,
                             size_t size);
int32_t lmk_psx_pad_binds_known_count(const char* path);
bool lmk_psx_pad_binds_known_at(const char* path, int32_t i, char* guid_out, size_t guid_size,
                                char* name_out, size_t name_size);
void lmk_psx_pad_binds_name(const char* path, const char* guid, char* out, size_t size);
bool lmk_psx_pad_binds_name_is_custom(const char* path, const char* guid);
/* 0..100; 10 for a pad without a profile. */
int32_t lmk_psx_pad_binds_deadzone(const char* path, const char* guid);

#ifdef __cplusplus
}
#endif
