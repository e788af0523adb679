#pragma once
/* Guest threads as the guest kernel keeps them in RAM. */
#include "core/cpu_state.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    PSX_KERNEL_PCB_PTR = 0x108, /* RAM word: the process control block, 0 before there is one */
};

/* The current thread control block: the first word of the PCB; 0 without a PCB. */
uint32_t psx_sched_current_tcb(CPUState* cpu);

#ifdef __cplusplus
}
#endif
