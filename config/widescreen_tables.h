#pragma once
// The sub-table readers of [widescreen] and the instruction-word checks they share.
#include "config/game_config_tables.h"
#include "platform/mips_isa.h"

#include <cstdint>

namespace CorvaneV4 {

// [widescreen.cull]: site lists, forced compares, angle loads, the aspect cone, guards.
void read_widescreen_cull(const GameConfigSource& source, const toml::value& widescreen,
                          GameConfig& config);
// [widescreen.bg2d], [widescreen.backdrop] and [widescreen.dome].
void read_widescreen_layers(const toml::value& widescreen, GameConfig& config);

// Instruction classes the widescreen sites must hold. Register and shift fields are the caller's
// business unless a check says otherwise.

// SLTI, SLTIU, SLT, SLTU.
inline bool mips_is_set_less_than(uint32_t word) {
    const uint32_t op = mips_op(word), fn = mips_funct(word);
    return op == MIPS_OP_SLTI || op == MIPS_OP_SLTIU ||
           (op == MIPS_OP_SPECIAL && (fn == MIPS_FN_SLT || fn == MIPS_FN_SLTU));
}

// The signed compares only: SLTI, or SLT with a zero shift field.
inline bool mips_is_signed_set_less_than(uint32_t word) {
    if (mips_op(word) == MIPS_OP_SLTI) return true;
    return mips_op(word) == MIPS_OP_SPECIAL && mips_funct(word) == MIPS_FN_SLT &&
           mips_sa(word) == 0;
}

} // namespace CorvaneV4
