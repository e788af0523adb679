#include "trace/fatal_halt.h"

#include "platform/crash_signals.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" {
const char* g_psx_fatal_reason = nullptr;
}

namespace {

std::atomic<long> s_halting_thread{0};
std::atomic<bool> s_halt_done{false};
// Set just before exit(): a fatal error inside an exit hook must not call exit() a second time.
std::atomic<bool> s_exiting{false};
// The caller's text may live on its stack; the kept reason must outlive it.
char s_reason_copy[1024];
std::atomic<void (*)(void)> s_teardown{nullptr};
std::atomic<long> s_teardown_thread{0};

void no_reports(const char*) {}
int no_debugger(const char*) {
    return 0;
}
constexpr PsxFatalHaltHooks kQuietHalt = {
    .write_reports = no_reports,
    .serve_post_mortem = no_debugger,
};
PsxFatalHaltHooks s_hooks = kQuietHalt;

// Threads that draw into the window must be gone before exit() runs the exit handlers.
void run_teardown(long self) {
    void (*teardown)(void) = s_teardown.exchange(nullptr);
    if (teardown && s_teardown_thread.load() == self) teardown();
}

} // namespace

extern "C" int psx_fatal_reason_claim(const char* reason) {
    const char* expected = nullptr;
    return __atomic_compare_exchange_n(&g_psx_fatal_reason, &expected, reason, false,
                                       __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

extern "C" void psx_fatal_halt_hooks_install(const PsxFatalHaltHooks* hooks) {
    s_hooks = hooks ? *hooks : kQuietHalt;
}

extern "C" void psx_fatal_halt_set_teardown(void (*teardown)(void)) {
    s_teardown_thread.store(static_cast<long>(syscall(SYS_gettid)));
    s_teardown.store(teardown);
}

extern "C" void psx_fatal_halt(const char* reason) {
    const long self = static_cast<long>(syscall(SYS_gettid));
    long none = 0;
    if (s_halting_thread.compare_exchange_strong(none, self)) {
        std::snprintf(s_reason_copy, sizeof s_reason_copy, "%s", reason ? reason : "(fatal)");
        psx_fatal_reason_claim(s_reason_copy);
        s_hooks.write_reports(g_psx_fatal_reason);
        s_halt_done.store(true);
    } else if (none != self) {
        // Another thread is halting: its report and dump finish before this one ends the run.
        for (int waited = 0; !s_halt_done.load() && waited < 5000; ++waited)
            platform_sleep_ms(1);
    }
    const char* kept = __atomic_load_n(&g_psx_fatal_reason, __ATOMIC_ACQUIRE);
    if (!s_hooks.serve_post_mortem(kept)) {
        std::fprintf(stderr, "FATAL: %s\n", kept);
        std::fflush(stderr);
    }
    run_teardown(self);
    if (s_exiting.exchange(true)) _exit(1);
    std::exit(1);
}
