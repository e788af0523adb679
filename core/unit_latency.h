#pragma once
/* Waiting on the multiply/divide unit and on the GTE. */
#include <stdint.h>

#include "core/cpu_state.h"
#include "core/cycle_clock.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { PSX_DIV_LATENCY = 37 };

/* Indexed by the count of leading zeros of (operand magnitude | 0x400). */
extern const uint8_t PSX_MULT_TAB24[32];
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
