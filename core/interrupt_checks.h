#pragma once
/* Interrupt check bookkeeping and the escape back to a runtime-entered exception. */
#include <stdint.h>

#ifdef __cplusplus
#define PSX_CHECKS_NORETURN [[noreturn]]
extern "C" {
#else
#define PSX_CHECKS_NORETURN _Noreturn
#endif

/* 1 when the last full interrupt check ran at the present clock for the same guest address. */
int psx_interrupts_checked_at_current_cycle(uint32_t pc);
/* Back to the frame of the exception entry; only valid inside a runtime-entered exception. */
PSX_CHECKS_NORETURN void psx_exception_longjmp(void);

#ifdef __cplusplus
}
#endif
