#pragma once
// What the instruction executor shares with the decoded-block path (core/cpu/interp_blocks.cpp):
// the execution-map and instruction-cache steps every instruction makes, the guest exceptions it
// raises, and the reference step for instructions the block path leaves to it.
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

// SWL and SWR: the register's bytes merged into the memory word, little-endian, by address & 3.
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

// Guest address-error exception (code MIPS_EXC_ADEL or MIPS_EXC_ADES); result 1.
int address_error(CPUState* cpu, uint32_t pc, uint32_t address, uint32_t code);
// Guest overflow exception of ADD, ADDI and SUB; result 1.
int overflow(CPUState* cpu, uint32_t pc);

// The whole reference step of one instruction outside the delay region (BIOS, kernel RAM), its
// delay slot included: what exec_one_fetched does there.
int plain_step(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t* next, bool exec_bit);

// The delay slot of the branch at pc going to dest, as the executor runs it, fetched from RAM
// now: false when the slot raised an exception, which then stands for the branch, or held a
// branch itself; either set cpu->pc.
bool delay_slot_from_ram(CPUState* cpu, uint32_t pc, uint32_t dest);

} // namespace interp
