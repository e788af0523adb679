#pragma once
/* Interrupt controller registers. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern uint32_t i_stat;
extern uint32_t i_mask;

/* Nonzero while the CPU runs a runtime-entered exception handler. */
int psx_get_in_exception(void);

#ifdef __cplusplus
}
#endif
