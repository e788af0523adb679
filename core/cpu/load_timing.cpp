/*
 * Charges guest loads for their time and returns the loaded value. A load passes through
 * psx_ld_issue, then its region's wait states and a base cost go onto the cycle clock and stay in
 * the CPU state as the credit of the destination register. Word and halfword loads read RAM
 * directly when nothing has to observe the access; otherwise they take the slow path, which goes
 * through the bus. Timing comes before the memory read on each path, so a device register is read
 * at the clock the load has reached.
 */
#include "core/cpu/load_timing.h"

#include <stdlib.h>
#include <string.h>

#include "core/cpu/cycle_clock.h"
#include "core/dma.h"
#include "config/env_switch.h"
#include "core/cpu/load_delay.h"
#include "core/lockstep.h"
#include "core/memory.h"
#include "core/overlay_link.h"
#include "trace/trace_hooks.h"

extern "C" {
// psx_cyc_load_ram_inline treats a negative value like 0 and calls out of line, and it is that
// call that reads the switch.
int32_t g_psx_load_delay = -1;
int32_t g_psx_poll_proof = -1;
}

namespace {

// psx_mmio_wait_switch hands out this address, so a negative value stored through it makes the
// next use read the environment again.
int32_t s_mmio_wait = -1;

constexpr uint32_t kRamWait = 3;
constexpr uint32_t kLoadBaseCost = 2;
constexpr uint32_t kLwc2BaseCost = 1;
// Charged on top of the access when no load retired at this instruction: nothing overlaps it.
constexpr uint32_t kUnoverlappedExtra = PSX_LOAD_UNOVERLAPPED;
// The direct path charges the header's constant while readmem adds these two, so both price a RAM
// load alike only while 3 + 2 = 5 holds.
static_assert(PSX_LOAD_RAM_CREDIT == kRamWait + kLoadBaseCost, "a RAM load's credit");

bool mmio_wait_enabled() {
    if (s_mmio_wait < 0) s_mmio_wait = psx_env_flag_or("PSX_MMIO_WAIT", 1);
    return s_mmio_wait != 0;
}

uint32_t poll_proof_cycles() {
    if (g_psx_poll_proof < 0) {
        const char* v = psx_env_str("PSX_POLL_PROOF");
        const long n = v ? strtol(v, nullptr, 10) : 0;
        // Negative numbers and text without digits become 0 and large values are clamped, so the
        // result can't be mistaken for the -1 of an unread switch.
        g_psx_poll_proof = n > 0 ? (n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n)) : 0;
    }
    return static_cast<uint32_t>(g_psx_poll_proof);
}

bool is_scratchpad(uint32_t phys) {
    // The mask drops the low ten bits, so 0x1F800000 to 0x1F8003FF match.
    return (phys & 0x1FFFFC00u) == 0x1F800000u;
}
bool is_ram(uint32_t phys) {
    return phys < 0x800000u;
}

// Wait states of a read by region, beyond the base cost.
uint32_t region_wait(uint32_t phys, uint32_t size) {
    if (is_ram(phys)) return kRamWait;
    // Addresses outside this window that aren't RAM, the BIOS ROM among them, get no wait states;
    // the caller still adds the base cost.
    if (phys < 0x1F801000u || phys > 0x1F802FFFu || !mmio_wait_enabled()) return 0;
    const uint32_t r = phys - 0x1F801000u;
    if (r >= 0xC00 && r <= 0xFFF) return size == 4 ? 36 : 16; // SPU
    // The cost grows with the width: 6 for a byte, 24 for a word.
    if (r >= 0x800 && r <= 0x80F) return 6 * size;            // CD-ROM
    const bool one_cycle = (r >= 0x810 && r <= 0x817) ||      // GPU
                           (r >= 0x820 && r <= 0x827) ||      // MDEC
                           (r >= 0x040 && r <= 0x05F) ||      // SIO
                           (r >= 0x070 && r <= 0x077) ||      // interrupt controller
                           (r >= 0x080 && r <= 0x0FF) ||      // DMA
                           r <= 0x023 ||                      // memory control
                           (r >= 0x100 && r <= 0x13F);        // root counters
    // 0x1F801814 gives r = 0x814 and one wait cycle, so a load there costs 1 + 2 = 3. 0x1F801060
    // lies in none of the ranges and costs the base alone.
    return one_cycle ? 1 : 0;
}

// Byte and GTE reads skip the bus only when no replay, recorder, read watch or DMA could see them.
bool ram_direct_read(uint32_t address) {
    return psx_cyc_ram_byte_direct(address) != 0;
}

// The mask folds the RAM mirrors onto one array, and the value is widened with zeros, so sign
// extension is left to the caller.
template <class T> uint32_t ram_read(uint32_t address) {
    T v;
    memcpy(&v, &ram[address & PSX_RAM_MASK], sizeof v);
    return v;
}

template <class T>
uint32_t fast_load(CPUState* cpu, uint32_t address, uint32_t rt, uint32_t regs_mask) {
    // With the load delay off the clock and the credits stay untouched, just as load_timing
    // returns early on the slow path.
    if (!psx_load_delay_enabled()) return ram_read<T>(address);
    psx_cyc_ram_load_timing(cpu, rt, regs_mask);
    return ram_read<T>(address);
}

} // namespace

extern "C" int32_t* psx_mmio_wait_switch(void) {
    return &s_mmio_wait;
}

extern "C" int psx_load_delay_enabled(void) {
    if (g_psx_load_delay < 0) g_psx_load_delay = psx_env_flag_or("PSX_LOAD_DELAY", 1);
    return g_psx_load_delay;
}

namespace {

// The bodies of psx_cyc_readmem and psx_cyc_load_timing, inlined into the timed loads the
// interpreter makes for nearly every load it runs.
__attribute__((always_inline)) inline void readmem(CPUState* cpu, uint32_t phys, uint32_t size,
                                                   uint32_t base_cost, uint32_t rt) {
    // psx_cyc_ram_load_timing makes the same two writes; keep them in step, or the credits will
    // depend on which path a load took.
    cpu->ld_credit[cpu->ld_absorb_reg] = 0;
    cpu->ld_absorb_reg = 0;
    // A scratchpad load charges nothing, not even the base cost, and leaves a credit of 0 for its
    // register.
    if (is_scratchpad(phys)) {
        cpu->ld_pending_credit = 0;
        cpu->ld_pending_reg = static_cast<uint8_t>(rt);
        return;
    }
    const uint32_t latency = region_wait(phys, size) + base_cost;
    // The credit is a byte. With the base costs used here and sizes up to 4, the largest is an SPU
    // word load: 36 + 2 = 38.
    cpu->ld_pending_credit = static_cast<uint8_t>(latency);
    // Charged at once, so the clock is exact at every slow-path load.
    psx_advance_cycles(latency + (cpu->ld_last_reg == PSX_LD_NO_REG ? kUnoverlappedExtra : 0));
    cpu->ld_pending_reg = static_cast<uint8_t>(rt);

    // These cycles lengthen the clock but not the credit stored above, and they are left out
    // during a replay.
    const uint32_t extra = is_ram(phys) ? poll_proof_cycles() : 0;
    if (extra == 0 || g_ls_replay_active) return;
    const uint64_t fast_limit = psx_cycle_fast_limit();
    // The counter is raised directly only if the sum stays within the fast limit; a limit of 0 or
    // conservative stepping takes the full call.
    if (!g_event_step_conservative && fast_limit != 0 && psx_cycle_count + extra <= fast_limit)
        psx_cycle_count += extra;
    else
        psx_advance_cycles(extra);
}

__attribute__((always_inline)) inline void
load_timing(CPUState* cpu, uint32_t address, uint32_t size, uint32_t rt, uint32_t regs_mask) {
    if (!psx_load_delay_enabled()) return;
    // readmem overwrites the pending register and credit, so the issue step runs first, while the
    // previous load's values are still there.
    psx_ld_issue(cpu, regs_mask, rt);
    // Dropping the top three bits gives 0x80001000 and 0xA0001000 the same physical address and so
    // the same cost.
    readmem(cpu, address & 0x1FFFFFFFu, size, kLoadBaseCost, rt);
}

} // namespace

extern "C" void psx_cyc_readmem(CPUState* cpu, uint32_t phys, uint32_t size, uint32_t base_cost,
                                uint32_t rt) {
    readmem(cpu, phys, size, base_cost, rt);
}

extern "C" void psx_cyc_load_timing(CPUState* cpu, uint32_t address, uint32_t size, uint32_t rt,
                                    uint32_t regs_mask) {
    load_timing(cpu, address, size, rt, regs_mask);
}

extern "C" uint32_t psx_cyc_load_word_slow(CPUState* cpu, uint32_t address, uint32_t rt,
                                           uint32_t regs_mask) {
    load_timing(cpu, address, 4, rt, regs_mask);
    return psx_read_word(address);
}

extern "C" uint32_t psx_cyc_load_half_slow(CPUState* cpu, uint32_t address, uint32_t rt,
                                           uint32_t regs_mask) {
    load_timing(cpu, address, 2, rt, regs_mask);
    return psx_read_half(address);
}

extern "C" uint32_t psx_cyc_load_word(CPUState* cpu, uint32_t address, uint32_t rt,
                                      uint32_t regs_mask) {
    if (psx_cyc_ram_fast_path(address)) return fast_load<uint32_t>(cpu, address, rt, regs_mask);
    return psx_cyc_load_word_slow(cpu, address, rt, regs_mask);
}

extern "C" uint32_t psx_cyc_load_half(CPUState* cpu, uint32_t address, uint32_t rt,
                                      uint32_t regs_mask) {
    if (psx_cyc_ram_fast_path(address)) return fast_load<uint16_t>(cpu, address, rt, regs_mask);
    return psx_cyc_load_half_slow(cpu, address, rt, regs_mask);
}

extern "C" uint32_t psx_cyc_load_byte(CPUState* cpu, uint32_t address, uint32_t rt,
                                      uint32_t regs_mask) {
    load_timing(cpu, address, 1, rt, regs_mask);
    // The price is the same either way: the direct read replaces only the bus call, not the
    // timing.
    return ram_direct_read(address) ? ram[address & PSX_RAM_MASK] : psx_read_byte(address);
}

// Moves the clock and the credits as a word load does, but reads no memory.
extern "C" void psx_cyc_load_word_timing_only(CPUState* cpu, uint32_t address, uint32_t rt,
                                              uint32_t regs_mask) {
    psx_cyc_load_timing(cpu, address, 4, rt, regs_mask);
}

// Calls readmem without the psx_ld_issue step of the other loads. From RAM it costs 3 + 1 = 4
// cycles, or 2 more when ld_last_reg is PSX_LD_NO_REG.
extern "C" uint32_t psx_cyc_lwc2_read(CPUState* cpu, uint32_t address) {
    // No general register receives the word, so its latency goes to the sink slot.
    readmem(cpu, address & 0x1FFFFFFFu, 4, kLwc2BaseCost, PSX_LD_NO_REG);
    // The direct test looks at the address alone, so the second condition keeps all four bytes
    // inside the array.
    if (ram_direct_read(address) && (address & PSX_RAM_MASK) <= PSX_RAM_MASK - 3)
        return ram_read<uint32_t>(address);
    return psx_read_word(address);
}
