#pragma once
/* CRC-32 fingerprints of the running machine, split by device, so two runs that should match can
   be compared frame by frame and a difference traced to where it began. They only read. */
#include "core/cpu/cpu_state.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CoreDigestParts {
    uint32_t cpu, clk, tim, ram, dirty, total;
} CoreDigestParts;

typedef struct SioDigestParts {
    uint32_t regs, pads, memcard, protocol, rest;
} SioDigestParts;

void netplay_core_digest_parts(const CPUState* cpu, CoreDigestParts* out);
uint32_t netplay_core_digest(const CPUState* cpu);
/* GPU registers and VRAM. */
uint32_t netplay_av_digest(void);
uint32_t netplay_cdrom_digest(void);
uint32_t netplay_spu_regs_digest(void);
/* The SPU blob's CRC, then sound RAM (left out when PSX_RB_SPU_DIG_REGS_ONLY is "1"). */
uint32_t netplay_spu_digest(void);
uint32_t netplay_mdec_digest(void);
uint32_t netplay_aux_digest(void);
uint32_t netplay_spad_digest(void);
uint32_t netplay_dma_digest(void);
/* The SIO blob without its pacing tail. */
uint32_t netplay_sio_digest(void);
/* Fills the five parts (all zero when the section ends do not fit the blob); returns the last. */
uint32_t netplay_sio_digest_parts(SioDigestParts* out);
uint32_t netplay_baseline_ext_digest(void);
uint32_t netplay_master_digest(const CPUState* cpu);

#ifdef __cplusplus
}
#endif
