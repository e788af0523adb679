#pragma once
/* Waiting on the multiply/divide unit and on the GTE. */
#include <stdint.h>

#include "core/cpu/cpu_state.h"
#include "core/cpu/cycle_clock.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    PSX_DIV_LATENCY = 37,
    PSX_MULT_LATENCY_MOST = 14 /* the longest in PSX_MULT_LATENCY_BY_TOP */
};

/* Indexed by the top set bit of (operand magnitude | 0x400): 31 ^ its count of leading zeros,
   which the compiler makes one instruction. */
extern const uint8_t PSX_MULT_LATENCY_BY_TOP[32];
/* Cycles a GTE command keeps the GTE busy after its issue cycle, by the command word's function
 * field. */
extern const uint8_t PSX_GTE_LAT_M1[64];

/* MULT / MULTU latency for the first source operand. */
uint32_t psx_mult_latency_s(int32_t rs);
uint32_t psx_mult_latency_u(uint32_t rs);
/* HI/LO become ready `cycles` after the whole clock (psx_cycle_now). */
void psx_muldiv_set(CPUState* cpu, uint32_t cycles);
/* Before MFHI and MFLO. */
void psx_muldiv_stall(CPUState* cpu);

/* The index into PSX_MULT_LATENCY_BY_TOP for an operand. */
static inline __attribute__((always_inline)) uint32_t psx_mult_top_u(uint32_t rs) {
    return 31u ^ (uint32_t)__builtin_clz(rs | 0x400);
}
static inline __attribute__((always_inline)) uint32_t psx_mult_top_s(int32_t rs) {
    const uint32_t v = (uint32_t)rs;
    /* A negative operand's magnitude is -v - 1, i.e. its bits inverted. */
    return psx_mult_top_u(rs < 0 ? ~v : v);
}
/* The same index as a 64-bit value, for a table index: the builtin's count is an int, which the
   compiler widens with one more instruction after the bit scan. */
static inline __attribute__((always_inline)) uint64_t psx_mult_top_wide(uint32_t rs,
                                                                        int is_signed) {
    const uint32_t v = is_signed && (int32_t)rs < 0 ? ~rs : rs;
#if defined(__x86_64__)
    uint64_t top;
    __asm__("bsr %1, %0" : "=r"(top) : "r"((uint64_t)(v | 0x400)));
    return top;
#else
    return psx_mult_top_u(v);
#endif
}

/* The same four, inline for generated code; the functions above are these. */
static inline __attribute__((always_inline)) uint32_t psx_mult_latency_u_inline(uint32_t rs) {
    return PSX_MULT_LATENCY_BY_TOP[psx_mult_top_u(rs)];
}
static inline __attribute__((always_inline)) uint32_t psx_mult_latency_s_inline(int32_t rs) {
    return PSX_MULT_LATENCY_BY_TOP[psx_mult_top_s(rs)];
}
static inline __attribute__((always_inline)) void psx_muldiv_set_inline(CPUState* cpu,
                                                                        uint32_t cycles) {
    cpu->muldiv_ready_cycle = psx_cycle_now() + cycles;
}
/* Cycles from the whole clock until `ready`, 0 when it has passed. */
static inline __attribute__((always_inline)) uint32_t psx_cycles_until(uint64_t ready) {
    const uint64_t now = psx_cycle_now();
    if (ready <= now) return 0;
    return ready - now > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)(ready - now);
}
static inline __attribute__((always_inline)) void psx_muldiv_stall_inline(CPUState* cpu) {
    const uint32_t d = psx_cycles_until(cpu->muldiv_ready_cycle);
    if (d == 0) return;
    if (d == 1) {
        /* The instruction's own issue cycle covers the last cycle. */
        cpu->muldiv_ready_cycle--;
        return;
    }
    uint8_t* const credit = &cpu->ld_credit[cpu->ld_absorb_reg];
    *credit = d >= *credit ? 0 : (uint8_t)(*credit - d);
    psx_advance_cycles_inline(d);
}

uint32_t psx_gte_cmd_latency(uint32_t command);
/* A GTE command starts: waits for the previous one, then keeps the GTE busy `cycles`. */
void psx_gte_set(CPUState* cpu, uint32_t cycles);
/* psx_gte_set with its common case inline: the previous command has finished. */
static inline __attribute__((always_inline)) void psx_gte_set_inline(CPUState* cpu,
                                                                     uint32_t cycles) {
    const uint64_t now = psx_cycle_now();
    if (cpu->gte_ready_cycle > now) {
        psx_gte_set(cpu, cycles);
        return;
    }
    cpu->gte_ready_cycle = now + cycles;
}
/* Before MTC2, CTC2, LWC2 and SWC2. */
void psx_gte_stall(CPUState* cpu);
/* Before MFC2 and CFC2: the wait becomes the delayed load's credit for rt. */
void psx_gte_read(CPUState* cpu, uint32_t rt);

#ifdef __cplusplus
}
#endif
