#pragma once
/* Host fibers as the scheduler uses them: guest threads in fiber mode each run on one. */
#include "platform/fiber.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef PlatformFiber PsxFiber;
typedef void (*PsxFiberStart)(void* arg);

enum {
    PSX_FIBER_STACK_KB_DEFAULT = 1024,
    PSX_FIBER_STACK_KB_MIN = 256,
    PSX_FIBER_STACK_KB_MAX = 65536, /* 64 MiB: far beyond any guest thread's needs */
};

/* The emulation thread as a fiber: null when that fails (already a fiber: its current one). */
PsxFiber* psx_fiber_convert_thread(void);
/* The running fiber, null before the thread was converted. */
PsxFiber* psx_fiber_current(void);
/* Null when the stack cannot be had. */
PsxFiber* psx_fiber_create(size_t stack_bytes, PsxFiberStart start, void* arg);
void psx_fiber_switch(PsxFiber* fiber);
/* Nothing for null. */
void psx_fiber_destroy(PsxFiber* fiber);

/* Stack of each guest-thread fiber in bytes, from PSX_FIBER_STACK_KB (KiB; default 1024, at
   most 256 gives 256, and more than 64 MiB gives 64 MiB). */
size_t psx_fiber_stack_bytes(void);

#ifdef __cplusplus
}
#endif
