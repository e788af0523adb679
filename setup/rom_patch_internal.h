#pragma once
// The patchers with their refusal reasons, shared by the format dispatcher.
#include "setup/rom_patch.h"

bool ips_apply_explained(const uint8_t* source, size_t source_length, const uint8_t* patch,
                         size_t patch_length, uint8_t** target, size_t* target_length,
                         const char** reason);
bool bps_apply_explained(const uint8_t* source, size_t source_length, const uint8_t* patch,
                         size_t patch_length, uint8_t** target, size_t* target_length,
                         const char** reason);

// Sets the reason (when asked for) and returns false.
inline bool rom_patch_refuse(const char** reason, const char* why) {
    if (reason != nullptr) *reason = why;
    return false;
}
