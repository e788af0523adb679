#include "platform/fiber.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#define CORVANE_FIBER_ASAN 1
#else
#define CORVANE_FIBER_ASAN 0
#endif

struct PlatformFiber {
    ucontext_t context;
    void* mapping = nullptr; // guard page + stack; null for the thread's own fiber
    size_t mapping_bytes = 0;
    PlatformFiberStart start = nullptr;
    void* arg = nullptr;
    // The stack as AddressSanitizer must be told about it when this fiber is resumed. For the
    // thread's own fiber it is learnt on the first switch away from it.
    const void* stack_bottom = nullptr;
    size_t stack_size = 0;
};

namespace {

thread_local PlatformFiber* s_current = nullptr;
thread_local PlatformFiber* s_thread_fiber = nullptr;

size_t page_size() {
    static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

// AddressSanitizer keeps its own idea of the current stack; it must hear of every switch, or
// it reports the new stack's frames as overflows of the old one.
void before_switch(void** fake_stack, PlatformFiber* to) {
#if CORVANE_FIBER_ASAN
    __sanitizer_start_switch_fiber(fake_stack, to->stack_bottom, to->stack_size);
#else
    (void)fake_stack;
    (void)to;
#endif
}

void after_switch(void* fake_stack, PlatformFiber* from) {
#if CORVANE_FIBER_ASAN
    const void* bottom = nullptr;
    size_t size = 0;
    __sanitizer_finish_switch_fiber(fake_stack, &bottom, &size);
    if (from && !from->mapping) {
        from->stack_bottom = bottom;
        from->stack_size = size;
    }
#else
    (void)fake_stack;
    (void)from;
#endif
}

thread_local PlatformFiber* s_switched_from = nullptr;

// The fiber's first instructions: the switch that started it has not been finished yet.
void fiber_trampoline() {
    after_switch(nullptr, s_switched_from);
    PlatformFiber* self = s_current;
    self->start(self->arg);
    // A start routine that returns has nowhere to go: its caller's context is long gone.
    std::fputs("corvane: a fiber's start routine returned\n", stderr);
    std::abort();
}

} // namespace

extern "C" PlatformFiber* platform_fiber_convert_thread(void) {
    if (s_current) return s_current;
    PlatformFiber* f = new (std::nothrow) PlatformFiber();
    if (!f) return nullptr;
    s_thread_fiber = f;
    s_current = f;
    return f;
}

extern "C" PlatformFiber* platform_fiber_current(void) {
    return s_current;
}

extern "C" PlatformFiber* platform_fiber_create(size_t stack_bytes, PlatformFiberStart start,
                                                void* arg) {
    if (!start) return nullptr;
    const size_t page = page_size();
    const size_t stack = (stack_bytes + page - 1) / page * page;
    if (stack == 0 || stack > (size_t(1) << 40)) return nullptr;
    const size_t total = stack + page;
    void* mapping =
        mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return nullptr;
    // The stack grows down, so the guard page sits at the low end.
    if (mprotect(mapping, page, PROT_NONE) != 0) {
        munmap(mapping, total);
        return nullptr;
    }
    PlatformFiber* f = new (std::nothrow) PlatformFiber();
    if (!f || getcontext(&f->context) != 0) {
        delete f;
        munmap(mapping, total);
        return nullptr;
    }
    f->mapping = mapping;
    f->mapping_bytes = total;
    f->start = start;
    f->arg = arg;
    f->stack_bottom = static_cast<char*>(mapping) + page;
    f->stack_size = stack;
    f->context.uc_stack.ss_sp = static_cast<char*>(mapping) + page;
    f->context.uc_stack.ss_size = stack;
    f->context.uc_link = nullptr;
    makecontext(&f->context, fiber_trampoline, 0);
    return f;
}

extern "C" void platform_fiber_switch(PlatformFiber* to) {
    PlatformFiber* from = s_current;
    if (!to || !from || to == from) return;
    void* fake_stack = nullptr;
    s_current = to;
    s_switched_from = from;
    before_switch(&fake_stack, to);
    swapcontext(&from->context, &to->context);
    // Back on `from`, resumed by whichever fiber switched here last.
    after_switch(fake_stack, s_switched_from);
}

extern "C" void platform_fiber_destroy(PlatformFiber* fiber) {
    if (!fiber || fiber == s_current || fiber == s_thread_fiber) return;
    if (fiber->mapping) munmap(fiber->mapping, fiber->mapping_bytes);
    delete fiber;
}
