#pragma once
/* GTE command latency: how long a command keeps the GTE busy, and the start of that wait. */
#include <stdint.h>

#include "core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Cycles command word keeps the GTE busy beyond its issue cycle. */
uint32_t psx_gte_cmd_latency(uint32_t cmd);
/* A GTE command starts: waits for the previous one, then the GTE is busy for cycles. */
void psx_gte_set(CPUState* cpu, uint32_t cycles);

#ifdef __cplusplus
}
#endif
