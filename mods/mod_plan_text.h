#pragma once
// Text forms of plan items: the name of one patched byte and hexadecimal byte text.
#include "mods/mod_package.h"

#include <cstdint>
#include <string>
#include <vector>

namespace CorvaneV4 {

// "main_exe", "disc_raw" or "disc_user".
const char* mod_patch_target_name(ModPatchTarget target);
// "<target>:0x<offset>-0x<offset + 1>", lower-case hex without leading zeros.
std::string byte_resource(ModPatchTarget target, uint64_t offset);
// Two lower-case hex digits per byte, nothing between them.
std::string hex_bytes(const std::vector<uint8_t>& bytes);

} // namespace CorvaneV4
