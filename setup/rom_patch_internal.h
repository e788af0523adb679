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

// The checks both patchers make first: somewhere to put the result, a patch longer than
// `shortest`, and a source unless it is empty.
inline bool rom_patch_arguments_ok(const uint8_t* source, size_t source_length,
                                   const uint8_t* patch, size_t patch_length, size_t shortest,
                                   uint8_t** target, size_t* target_length, const char** reason) {
    if (target == nullptr || target_length == nullptr)
        return rom_patch_refuse(reason, "no place for the result");
    if (patch == nullptr || patch_length <= shortest)
        return rom_patch_refuse(reason, "patch too short");
    if (source == nullptr && source_length > 0) return rom_patch_refuse(reason, "no source");
    return true;
}
