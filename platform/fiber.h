#pragma once
/* Cooperative fibers on the calling thread: each has its own stack and runs until it switches
   to another fiber. A thread must be converted before its first switch. */
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PlatformFiber PlatformFiber;
/* Start routine of a created fiber. It must never return: a fiber ends by switching away for
   good and being destroyed from another fiber. */
typedef void (*PlatformFiberStart)(void* arg);

/* Makes the calling thread a fiber. When it already is one, its current fiber; null when the
   record cannot be allocated. */
PlatformFiber* platform_fiber_convert_thread(void);
/* The running fiber; null on a thread that was never converted. */
PlatformFiber* platform_fiber_current(void);
/* A new fiber with a stack of at least stack_bytes (rounded up to whole pages, plus one
   inaccessible guard page below it, so an overflow faults instead of corrupting memory). Null
   when the stack cannot be mapped. The fiber starts running start(arg) on its first switch. */
PlatformFiber* platform_fiber_create(size_t stack_bytes, PlatformFiberStart start, void* arg);
/* Suspends the running fiber and resumes `to`; returns when some fiber switches back. Switching
   to the running fiber does nothing. */
void platform_fiber_switch(PlatformFiber* to);
/* Frees a created fiber and its stack; nothing for null. Never the running fiber, nor the
   thread's own fiber. */
void platform_fiber_destroy(PlatformFiber* fiber);

#ifdef __cplusplus
}
#endif
