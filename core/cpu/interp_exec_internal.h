#pragma once
// What the executor shares with the decoded-block path.
#include "core/cpu/cpu_state.h"
#include "core/cpu/icache.h"
#include "core/cpu/interp_maps.h"
#include "core/memory.h"

#include <stdint.h>

namespace interp {

// Register roles for the issue cycle: bit 0 rs, bit 1 rt, bit 2 rd, bit 3 r31.
inline constexpr uint8_t kRolesPrimary[64] = {
    0, 1, 0, 8, 3, 3, 1, 1, 3, 3, 3, 3, 3, 3, 3, 2, // SPECIAL .. LUI
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, //
    1, 1, 1, 1, 1, 1, 1, 0, 3, 3, 3, 3, 0, 0, 3, 0, // LB .. LWR, SB .. SWR
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};
inline constexpr uint8_t kRolesSpecial[64] = {
    6, 0, 6, 6, 7, 0, 7, 7, 5, 5, 0, 0, 0, 0, 0, 0, // shifts, JR, JALR
    4, 1, 4, 1, 0, 0, 0, 0, 3, 3, 3, 3, 0, 0, 0, 0, // MFHI .. MTLO, MULT .. DIVU
    7, 7, 7, 7, 7, 7, 7, 7, 0, 0, 7, 7, 0, 0, 0, 0, // ADD .. NOR, SLT, SLTU
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

// Only aligned pcs inside RAM have a bit in the execution maps.
inline bool has_exec_bit(uint32_t pc) {
    return (pc & 3) == 0 && (pc & 0x1FFFFFFFu) < PSX_RAM_SIZE;
}

inline void mark_executed(uint32_t pc) {
    const uint32_t word_index = (pc & 0x1FFFFFFFu) >> 2;
    uint32_t& w = g_dirty_ram_exec_pc_bitmap[word_index >> 5];
    if ((w >> (word_index & 31)) & 1) return;
    w |= 1u << (word_index & 31);
    g_dirty_ram_exec_page_bitmap[word_index >> 15] |= 1u << ((pc >> 12) & 31);
}

// The BIOS and the kernel area of RAM: the executor runs them, never a decoded block.
inline bool in_delay_region(uint32_t pc) {
    return (pc & 0x1FF80000) == 0x1FC00000 || (pc & 0x1FFF0000) == 0;
}

// Little-endian, by address & 3.
inline uint32_t swl_merge(uint32_t mem, uint32_t value, uint32_t address) {
    const uint32_t shift = (3 - (address & 3)) * 8;
    const uint32_t keep = shift == 0 ? 0 : 0xFFFFFFFFu << (32 - shift);
    return (mem & keep) | (value >> shift);
}
inline uint32_t swr_merge(uint32_t mem, uint32_t value, uint32_t address) {
    const uint32_t shift = (address & 3) * 8;
    const uint32_t keep = shift == 0 ? 0 : 0xFFFFFFFFu >> (32 - shift);
    return (mem & keep) | (value << shift);
}

// Guest exceptions; the result is 1.
int address_error(CPUState* cpu, uint32_t pc, uint32_t address, uint32_t code);
int overflow(CPUState* cpu, uint32_t pc);

// exec_one_fetched outside the delay region, delay slot included.
int plain_step(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t* next, bool exec_bit);

// False when the slot raised an exception (which stands for the branch) or held a branch; both
// set cpu->pc.
bool delay_slot_from_ram(CPUState* cpu, uint32_t pc, uint32_t dest);

} // namespace interp
