#pragma once
// The sub-table readers of [widescreen] and the instruction-word checks they share.
#include "config/game_config_tables.h"

#include <cstdint>

namespace CorvaneV4 {

// [widescreen.cull]: site lists, forced compares, angle loads, the aspect cone, guards.
void read_widescreen_cull(const GameConfigSource& source, const toml::value& widescreen,
                          GameConfig& config);
// [widescreen.bg2d], [widescreen.backdrop] and [widescreen.dome].
void read_widescreen_layers(const toml::value& widescreen, GameConfig& config);

// MIPS I instruction classes the widescreen sites must hold. Register and shift fields are the
// caller's business unless a check says otherwise.
constexpr uint32_t mips_opcode(uint32_t word) {
    return word >> 26;
}

constexpr bool mips_is_lui(uint32_t word) {
    return (word & 0xFC000000u) == 0x3C000000u;
}

// SLTI, SLTIU (opcodes 0x0A, 0x0B), SLT, SLTU (SPECIAL functions 0x2A, 0x2B).
constexpr bool mips_is_set_less_than(uint32_t word) {
    return (word & 0xF8000000u) == 0x28000000u || (word & 0xFC00003Eu) == 0x0000002Au;
}

// The signed compares only: SLTI, or SLT with a zero shift field.
constexpr bool mips_is_signed_set_less_than(uint32_t word) {
    if (mips_opcode(word) == 0x0A) return true;
    return mips_opcode(word) == 0 && (word & 0x3Fu) == 0x2A && ((word >> 6) & 0x1Fu) == 0;
}

} // namespace CorvaneV4
