#include "platform/crash_signals.h"

#include "platform/warning_box_child.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <thread>
#include <ucontext.h>
#include <unistd.h>

namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kStopSignals[] = {SIGINT, SIGTERM};
// Big enough for the report writer's own frames even under the sanitizers.
constexpr size_t kAltStackBytes = 256 * 1024;

std::atomic<PlatformCrashFn> s_crash_fn{nullptr};
std::atomic<PlatformStopFn> s_stop_fn{nullptr};
std::atomic<PlatformStopFn> s_last_resort_fn{nullptr};
// Generous: a normal shutdown joins threads and writes every state file first; a sanitizer
// build also scans the whole heap for leaks on its way out.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kStopDeadlineMs = 30000;
#else
constexpr long kStopDeadlineMs = 10000;
#endif
std::atomic<long> s_stop_deadline_ms{kStopDeadlineMs};
std::atomic<bool> s_installed{false};
volatile sig_atomic_t s_stop_signal = 0;
int s_stop_pipe[2] = {-1, -1};

thread_local bool t_thread_ready = false;
thread_local uintptr_t t_stack_lo = 0, t_stack_hi = 0;

void fill_fault(PlatformFault* f, int sig, const siginfo_t* si, const void* context) {
    std::memset(f, 0, sizeof *f);
    f->signo = sig;
    f->si_code = si ? si->si_code : 0;
    // Only a fault the kernel raised has an address and an access; kill() and raise() do not.
    const bool from_fault = si && si->si_code > 0 && si->si_code != SI_KERNEL;
    f->fault_addr = from_fault ? reinterpret_cast<uintptr_t>(si->si_addr) : 0;
    f->thread_id = static_cast<long>(syscall(SYS_gettid));
    f->stack_lo = t_stack_lo;
    f->stack_hi = t_stack_hi;
#if defined(__x86_64__)
    if (context) {
        const mcontext_t& m = static_cast<const ucontext_t*>(context)->uc_mcontext;
        f->pc = static_cast<uintptr_t>(m.gregs[REG_RIP]);
        f->sp = static_cast<uintptr_t>(m.gregs[REG_RSP]);
        f->rax = static_cast<uintptr_t>(m.gregs[REG_RAX]);
        f->rcx = static_cast<uintptr_t>(m.gregs[REG_RCX]);
        f->rdx = static_cast<uintptr_t>(m.gregs[REG_RDX]);
        f->r8 = static_cast<uintptr_t>(m.gregs[REG_R8]);
        f->r9 = static_cast<uintptr_t>(m.gregs[REG_R9]);
        if (from_fault && (sig == SIGSEGV || sig == SIGBUS)) {
            // The page-fault error code: bit 1 a write, bit 4 an instruction fetch.
            const uintptr_t err = static_cast<uintptr_t>(m.gregs[REG_ERR]);
            f->access = (err & 0x10)  ? PLATFORM_ACCESS_EXECUTE
                        : (err & 0x2) ? PLATFORM_ACCESS_WRITE
                                      : PLATFORM_ACCESS_READ;
        }
    }
#else
    (void)context;
#endif
}

void crash_handler(int sig, siginfo_t* si, void* context) {
    const int saved_errno = errno;
    PlatformFault fault;
    fill_fault(&fault, sig, si, context);
    if (PlatformCrashFn fn = s_crash_fn.load()) fn(&fault);
    // End the default way: with the disposition back to default, the signal (blocked while this
    // handler runs) is delivered again as soon as the handler returns.
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    syscall(SYS_tgkill, getpid(), syscall(SYS_gettid), sig);
    errno = saved_errno;
}

void stop_handler(int sig) {
    const int saved_errno = errno;
    if (s_stop_signal != 0) {
        // A second request while the first shutdown is still running: the user insists.
        _exit(128 + sig);
    }
    s_stop_signal = sig;
    const unsigned char byte = static_cast<unsigned char>(sig);
    if (s_stop_pipe[1] >= 0) {
        ssize_t n = write(s_stop_pipe[1], &byte, 1);
        (void)n;
    }
    errno = saved_errno;
}

struct timespec monotonic_after(long ms) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    t.tv_sec += ms / 1000;
    t.tv_nsec += (ms % 1000) * 1000000L;
    if (t.tv_nsec >= 1000000000L) {
        t.tv_sec += 1;
        t.tv_nsec -= 1000000000L;
    }
    return t;
}

void sleep_until(const struct timespec& until) {
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

bool reached(const struct timespec& until) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec > until.tv_sec ||
           (now.tv_sec == until.tv_sec && now.tv_nsec >= until.tv_nsec);
}

std::atomic<bool> s_last_resort_done{false};
// One bound per process, whichever stop armed it first.
std::atomic<bool> s_deadline_armed{false};

// A stop the program could not carry out in time (the thread that acts on it is blocked, or the
// shutdown itself hangs) still ends the process: what can be saved is saved, and the status is
// the one a shell gives a process ended by that signal (`status` for a stop asked otherwise,
// signo 0).
void stop_deadline(int signo, int status) {
    const long ms = s_stop_deadline_ms.load();
    sleep_until(monotonic_after(ms));
    if (PlatformStopFn fn = s_last_resort_fn.load()) {
        // The saves may wait on a lock the hung thread holds: they get as long again, then the
        // process ends without them.
        try {
            std::thread([fn, signo] {
                fn(signo);
                s_last_resort_done.store(true);
            }).detach();
            const struct timespec until = monotonic_after(ms);
            while (!s_last_resort_done.load() && !reached(until))
                platform_sleep_ms(5);
        } catch (...) {
        }
    }
    _exit(signo ? 128 + signo : status);
}

void arm_deadline(int signo, int status) {
    if (s_deadline_armed.exchange(true)) return;
    try {
        std::thread(stop_deadline, signo, status).detach();
    } catch (...) {
        // Without it a stop signal is still the way out.
    }
}

// Runs the stop callback on an ordinary thread, never inside the handler. The deadline runs on
// a thread of its own, so a stop callback that ends the process itself (and hangs in an exit
// hook) is bounded too.
void stop_watcher() {
    for (;;) {
        unsigned char byte = 0;
        ssize_t n = read(s_stop_pipe[0], &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        arm_deadline(int(byte), 0);
        // A warning box holds the thread that would act on the stop; it goes first.
        warning_box_child_stop();
        if (PlatformStopFn fn = s_stop_fn.load()) fn(byte);
    }
}

bool install_one(int sig, void (*action)(int, siginfo_t*, void*), void (*plain)(int)) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_ONSTACK | SA_RESTART;
    if (action) {
        sa.sa_sigaction = action;
        sa.sa_flags |= SA_SIGINFO;
    } else {
        sa.sa_handler = plain;
    }
    return sigaction(sig, &sa, nullptr) == 0;
}

} // namespace

extern "C" int platform_crash_signals_thread_init(void) {
    if (t_thread_ready) return 0;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* addr = nullptr;
        size_t size = 0;
        if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
            t_stack_lo = reinterpret_cast<uintptr_t>(addr);
            t_stack_hi = t_stack_lo + size;
        }
        pthread_attr_destroy(&attr);
    }
    // The alternate stack lives as long as the thread may crash: for good.
    static thread_local char* alt = nullptr;
    if (!alt) alt = new (std::nothrow) char[kAltStackBytes];
    if (!alt) return -1;
    stack_t ss;
    std::memset(&ss, 0, sizeof ss);
    ss.ss_sp = alt;
    ss.ss_size = kAltStackBytes;
    if (sigaltstack(&ss, nullptr) != 0) return -1;
    t_thread_ready = true;
    return 0;
}

extern "C" int platform_crash_signals_install(PlatformCrashFn crash, PlatformStopFn stop) {
    s_crash_fn.store(crash);
    s_stop_fn.store(stop);
    int rc = platform_crash_signals_thread_init();
    if (s_installed.exchange(true)) return rc;
    platform_self_image_refresh();
    // backtrace() loads its unwinder on first use; do that now, not inside a crash.
    void* warm[4];
    backtrace(warm, 4);
    if (pipe2(s_stop_pipe, O_CLOEXEC) == 0) {
        try {
            std::thread(stop_watcher).detach();
        } catch (...) {
            // Without the watcher a stop request still sets the flag; only the callback is lost.
            rc = -1;
        }
    }
    for (int sig : kFaultSignals)
        if (!install_one(sig, crash_handler, nullptr)) rc = -1;
    for (int sig : kStopSignals)
        if (!install_one(sig, nullptr, stop_handler)) rc = -1;
    return rc;
}

extern "C" void platform_thread_stack_bounds(uintptr_t* lo, uintptr_t* hi) {
    if (lo) *lo = t_stack_lo;
    if (hi) *hi = t_stack_hi;
}

extern "C" int platform_stop_signal_received(void) {
    return s_stop_signal;
}

extern "C" void platform_stop_set_deadline_ms(long ms) {
    if (ms > 0) s_stop_deadline_ms.store(ms);
}

extern "C" void platform_stop_arm_deadline(int status) {
    arm_deadline(0, status);
}

extern "C" void platform_stop_set_last_resort(PlatformStopFn last_resort) {
    s_last_resort_fn.store(last_resort);
}

extern "C" void platform_sleep_ms(long ms) {
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

extern "C" size_t platform_read_memory(void* dst, const void* src, size_t n) {
    // The kernel copies for us and reports an unreadable source instead of faulting.
    size_t done = 0;
    while (done < n) {
        const uintptr_t at = reinterpret_cast<uintptr_t>(src) + done;
        const size_t page_left = 4096 - (at & 4095);
        const size_t chunk = n - done < page_left ? n - done : page_left;
        struct iovec local = {static_cast<char*>(dst) + done, chunk};
        struct iovec remote = {reinterpret_cast<void*>(at), chunk};
        const ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
        if (got <= 0) break;
        done += static_cast<size_t>(got);
        if (static_cast<size_t>(got) < chunk) break;
    }
    return done;
}

extern "C" int platform_backtrace(void** frames, int max) {
    if (!frames || max <= 0) return 0;
    return backtrace(frames, max);
}
