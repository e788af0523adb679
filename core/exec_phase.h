#pragma once
/* What the emulation thread executes now: 1 interpreter, 2 native overlay code, 3 compiled code
 * entered from the interpreter, an overlay, exception entry or BIOS call HLE, 4 GP0 command
 * processing. Each setter restores the previous value afterwards. Read from the sampler thread
 * with relaxed loads. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern uint32_t g_exec_phase;
uint32_t psx_exec_phase(void);

#ifdef __cplusplus
}
#endif
