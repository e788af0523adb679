#pragma once
/* The guest CPU record shared by generated code, the interpreter and the runtime. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t (*PsxReadFn)(uint32_t address);
typedef void (*PsxWriteFn)(uint32_t address, uint32_t value);

enum {
    PSX_COP0_SR = 12,
    PSX_COP0_CAUSE = 13,
    PSX_COP0_EPC = 14,
    PSX_LD_NO_REG = 32,
    PSX_CPU_SNAPSHOT_BYTES = 524, /* gpr through cop2_ctrl, little-endian */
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

#ifdef __cplusplus
}
#endif
