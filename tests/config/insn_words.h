#pragma once
// Instruction words made by the guest assembler from tests/config/guest/insn_words.S, for the
// widescreen site fixtures: "{insn:NAME}" in a fixture stands for the word as "0x%08X", and
// "{insn:NAME|HEX}" for the word with those bits set.
#include "tests/support/fixture_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace config_test {

// In the order of the assembly source.
inline constexpr const char* kInsnNames[] = {
    "lui",        "slt",     "sltu",     "slti_512", "sltiu",     "addiu_1023", "addi_1",
    "addiu_1024", "addiu_0", "addiu_m1", "addiu_rs", "slti_ffff", "ori",        "addu"};

inline uint32_t insn_word(const std::string& name) {
    return guest_word("config_insn_words", kInsnNames, name);
}

inline std::string hex_word(uint32_t word) {
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", word);
    return text;
}

inline std::string substitute_insn_words(std::string text) {
    for (size_t at; (at = text.find("{insn:")) != std::string::npos;) {
        const size_t end = text.find('}', at);
        std::string name = text.substr(at + 6, end - at - 6);
        uint32_t extra = 0;
        if (const size_t bar = name.find('|'); bar != std::string::npos) {
            extra = static_cast<uint32_t>(std::stoul(name.substr(bar + 1), nullptr, 16));
            name.resize(bar);
        }
        text.replace(at, end - at + 1, hex_word(insn_word(name) | extra));
    }
    return text;
}

} // namespace config_test
