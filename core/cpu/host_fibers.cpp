#include "core/cpu/host_fibers.h"

#include "config/env_switch.h"

extern "C" PsxFiber* psx_fiber_convert_thread(void) {
    return platform_fiber_convert_thread();
}

extern "C" PsxFiber* psx_fiber_current(void) {
    return platform_fiber_current();
}

extern "C" PsxFiber* psx_fiber_create(size_t stack_bytes, PsxFiberStart start, void* arg) {
    return platform_fiber_create(stack_bytes, start, arg);
}

extern "C" void psx_fiber_switch(PsxFiber* fiber) {
    platform_fiber_switch(fiber);
}

extern "C" void psx_fiber_destroy(PsxFiber* fiber) {
    platform_fiber_destroy(fiber);
}

extern "C" size_t psx_fiber_stack_bytes(void) {
    long long kb = psx_env_int("PSX_FIBER_STACK_KB", PSX_FIBER_STACK_KB_DEFAULT);
    // A silly value must not become a stack too small for the runtime's own frames, nor an
    // allocation that cannot succeed.
    if (kb <= PSX_FIBER_STACK_KB_MIN) kb = PSX_FIBER_STACK_KB_MIN;
    if (kb > PSX_FIBER_STACK_KB_MAX) kb = PSX_FIBER_STACK_KB_MAX;
    return static_cast<size_t>(kb) * 1024;
}
