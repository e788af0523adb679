#pragma once
/* Process crash and stop signals, and the few things a crash handler may safely do.

   Fault signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) run the crash callback on an
   alternate signal stack, so a stack overflow can still be reported; afterwards the signal's
   default action ends the process, so its parent sees the death by that signal. SIGINT and
   SIGTERM only set a flag and wake a watcher thread, which runs the stop callback outside any
   signal handler (so exit hooks may lock, allocate and write files); a stop that has not ended
   the process within its bound, or a second stop signal, ends it anyway. Everything the crash
   callback is offered here is async-signal-safe: no allocation, no locks, no stdio. */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    PLATFORM_ACCESS_UNKNOWN = 0,
    PLATFORM_ACCESS_READ = 1,
    PLATFORM_ACCESS_WRITE = 2,
    PLATFORM_ACCESS_EXECUTE = 3,
};

/* What the kernel told the handler about one fault. */
typedef struct PlatformFault {
    int signo;
    int si_code;
    int access; /* PLATFORM_ACCESS_*; UNKNOWN for signals other than SIGSEGV and SIGBUS */
    uintptr_t fault_addr;
    uintptr_t pc, sp;
    uintptr_t rax, rcx, rdx, r8, r9;
    uintptr_t stack_lo, stack_hi; /* the faulting thread's stack when known, else 0 */
    long thread_id;
} PlatformFault;

typedef void (*PlatformCrashFn)(const PlatformFault* fault);
typedef void (*PlatformStopFn)(int signo);

/* Installs the handlers once per process (later calls only replace the callbacks) and gives the
   calling thread its alternate stack. Returns 0, or -1 when a handler could not be installed. */
int platform_crash_signals_install(PlatformCrashFn crash, PlatformStopFn stop);
/* Gives the calling thread an alternate signal stack and records its stack bounds; threads that
   may crash call it once. Returns 0 or -1. */
int platform_crash_signals_thread_init(void);
/* The calling thread's stack bounds as recorded by platform_crash_signals_thread_init; zeros
   when it never ran on this thread. Async-signal-safe. */
void platform_thread_stack_bounds(uintptr_t* lo, uintptr_t* hi);
/* The stop signal received so far (SIGINT or SIGTERM), 0 when none. */
int platform_stop_signal_received(void);
/* The bound on a stop: a process still running ms after the first SIGINT/SIGTERM (10 s unless
   set; 30 s in a sanitizer build) calls the last-resort callback on a thread of its own, gives it
   as long again, then ends with status 128 + the signal. A second stop signal ends it at once with
   that status. */
void platform_stop_set_deadline_ms(long ms);
/* The same bound for a stop asked by other means (the debug server's quit), from any thread: a
   process still running that long after the first call calls the last-resort callback with
   signo 0, gives it as long again, then ends with `status`. Only the first stop, of either
   kind, arms the bound. */
void platform_stop_arm_deadline(int status);
void platform_stop_set_last_resort(PlatformStopFn last_resort);

/* Sleeps ms milliseconds (nanosleep: safe inside a signal handler). */
void platform_sleep_ms(long ms);

/* Copies up to n bytes from src, stopping at the first unreadable byte; returns the count.
   Never faults. */
size_t platform_read_memory(void* dst, const void* src, size_t n);

/* The calling thread's native return addresses, innermost first; at most max. Safe inside a
   signal handler once the crash signals are installed. */
int platform_backtrace(void** frames, int max);

/* Takes the module table and the program's symbol table now (install does it too). */
void platform_self_image_refresh(void);
/* The same, only when they were never taken. Not inside a signal handler. */
void platform_self_image_ensure(void);
/* The running program's own image: load base and the bounds of its executable segment. Known
   after install; zeros before. */
void platform_main_image(uintptr_t* base, uintptr_t* text_lo, uintptr_t* text_hi);
/* The loaded module whose executable segment holds addr (as of install): its file name and
   load base. Returns 0 when none. */
int platform_module_of(uintptr_t addr, const char** name, uintptr_t* base);
/* The function of the main program that holds addr, from the program's own symbol table (names
   as the linker sees them). Returns 0 when none; offset is addr minus the function's start. */
int platform_symbolize(uintptr_t addr, const char** name, uintptr_t* offset);

/* Thread stack samples: the registered thread is asked by a signal for its own return
   addresses, so another thread can see where it is without stopping the process. */
void platform_thread_sampler_register_current(void);
/* Forgets the registered thread (before it ends). */
void platform_thread_sampler_clear(void);
/* Nonzero on the registered thread. */
int platform_thread_sampler_is_target(void);
/* From another thread: the registered thread's frames (innermost first), at most max; -1 when
   no thread is registered, the caller is that thread, or it did not answer within timeout_ms. */
int platform_thread_sample(void** frames, int max, int timeout_ms);

#ifdef __cplusplus
}
#endif
