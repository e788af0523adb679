#pragma once
// Instruction words made by the guest assembler from tests/mods/guest/lui_ori_words.S.
#include "tests/support/fixture_files.h"

#include <array>
#include <cstdint>
#include <string>

namespace mods_test {

// In the order of the assembly source.
inline constexpr const char* kInsnNames[] = {
    "lui_a0",      "ori_a0_a0", "ori_a1_a0", "ori_a0_a1", "lui_zero",  "ori_zero_zero",
    "addiu_a0_a0", "lui_at",    "ori_at_at", "lui_ra",    "ori_ra_ra", "lw_a0"};

inline uint32_t insn_word(const std::string& name) {
    return guest_word("mods_lui_ori_words", kInsnNames, name);
}

// Two instructions as the 8 little-endian guard bytes a patch expects.
inline std::array<uint8_t, 8> guard_bytes(const std::string& first, const std::string& second) {
    std::array<uint8_t, 8> bytes{};
    const uint32_t words[2] = {insn_word(first), insn_word(second)};
    for (int w = 0; w < 2; ++w)
        for (int b = 0; b < 4; ++b)
            bytes[4 * w + b] = static_cast<uint8_t>(words[w] >> (8 * b));
    return bytes;
}

} // namespace mods_test
