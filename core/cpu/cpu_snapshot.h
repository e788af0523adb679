#pragma once
/* The layout version of the CPU section in a savestate: what the write makes and the newest the
   read takes. A blob of an older layout is read through the same field walk at its own version;
   only the savestate loader asks for one. */
#include "core/cpu/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { PSX_CPU_SNAPSHOT_VERSION = 0 };
uint32_t cpu_snapshot_version(void);
int cpu_snapshot_read_version(CPUState* cpu, const uint8_t* in, uint32_t length,
                              uint32_t version);

#ifdef __cplusplus
}
#endif
