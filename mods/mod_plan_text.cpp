/*
 * Builds the fixed text forms that conflict messages and the plan fingerprint share, so a change
 * here alters both.
 */
#include "mods/mod_plan_text.h"

#include <cstdio>

namespace CorvaneV4 {

const char* mod_patch_target_name(ModPatchTarget target) {
    switch (target) {
    case ModPatchTarget::main_exe:
        return "main_exe";
    case ModPatchTarget::disc_raw:
        return "disc_raw";
    case ModPatchTarget::disc_user:
        break;
    }
    // Also the result for a value outside the enumeration.
    return "disc_user";
}

std::string byte_resource(ModPatchTarget target, uint64_t offset) {
    // Two 16-digit numbers, both prefixes and the terminating zero need 39 characters. Offset 255
    // gives ":0xff-0x100".
    char range[48];
    std::snprintf(range, sizeof range, ":0x%llx-0x%llx", static_cast<unsigned long long>(offset),
                  static_cast<unsigned long long>(offset + 1));
    return mod_patch_target_name(target) + std::string(range);
}

std::string hex_bytes(const std::vector<uint8_t>& bytes) {
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * bytes.size());
    for (uint8_t b : bytes) {
        text.push_back(kHex[b >> 4]);
        text.push_back(kHex[b & 15]);
    }
    return text;
}

} // namespace CorvaneV4
