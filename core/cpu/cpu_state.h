#pragma once
/* The guest CPU record shared by generated code, the interpreter and the runtime. */
#include <stdint.h>

#include "platform/mips_isa.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t (*PsxReadFn)(uint32_t address);
typedef void (*PsxWriteFn)(uint32_t address, uint32_t value);

enum {
    PSX_COP0_SR = MIPS_CP0_SR, /* the COP0 registers the record's users name most */
    PSX_COP0_CAUSE = MIPS_CP0_CAUSE,
    PSX_COP0_EPC = MIPS_CP0_EPC,
    PSX_LD_NO_REG = 32,
    PSX_CPU_SNAPSHOT_BYTES = 524, /* gpr through cop2_ctrl, little-endian */
    PSX_RESET_VECTOR = 0xBFC00000u,
    PSX_SR_BOOT = 0x00400000u, /* BEV set */
};

typedef struct CPUState {
    uint32_t gpr[32];
    uint32_t pc; /* resume word: 0 = enter at start; else the next guest address */
    uint32_t hi;
    uint32_t lo;
    uint32_t cop0[32];
    uint32_t cop2_data[32];
    uint32_t cop2_ctrl[32];
    PsxReadFn read_word;
    PsxWriteFn write_word;
    PsxReadFn read_half;
    PsxWriteFn write_half;
    PsxReadFn read_byte;
    PsxWriteFn write_byte;
    uint64_t muldiv_ready_cycle;
    uint64_t gte_ready_cycle;
    uint8_t ld_credit[33]; /* slot 32 is the sink for "no register" */
    uint8_t ld_absorb_reg;
    uint8_t ld_last_reg;
    uint8_t ld_pending_reg;
    uint8_t ld_pending_credit;
} CPUState;

/* A generated function or continuation stub. */
typedef void (*PsxGeneratedFn)(CPUState* cpu);

/* The state at power-on: every byte zero, no load in flight, the bus's six access functions,
   pc at the reset vector and SR with BEV set. */
void psx_cpu_state_init(CPUState* cpu);
/* Makes `cpu` the machine's CPU: the bus reads its SR (cache isolation) and the interrupt
   controller keeps its CAUSE.IP2. Whatever builds a machine calls it before running guest code
   and with null before the record goes away. */
void psx_machine_attach_cpu(CPUState* cpu);
/* The record last attached, or null. */
CPUState* psx_machine_cpu(void);

/* Savestate section of the record: gpr through cop2_ctrl, 524 bytes, little-endian. */
uint32_t cpu_snapshot_bytes(void);
/* Writes the image into `out`, which holds at least cpu_snapshot_bytes() bytes. */
void cpu_snapshot_write(const CPUState* cpu, uint8_t* out);
/* Reads an image of exactly cpu_snapshot_bytes() bytes; 0 (record untouched) for any other
   length, a null buffer, a non-zero r0 or a GTE bank not in its canonical form, else 1. */
int cpu_snapshot_read(CPUState* cpu, const uint8_t* in, uint32_t length);

#ifdef __cplusplus
}
#endif
