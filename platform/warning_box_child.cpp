#include "platform/warning_box_child.h"

#include "platform/crash_signals.h"

#include <atomic>
#include <csignal>
#include <new>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

constexpr int kMaxFds = 16;

// Shared with the box's process: its id, written by the child itself, and whether a stop came,
// read by it, so a stop landing between the fork and the child's first step still ends it.
struct SharedPage {
    std::atomic<pid_t> child;
    std::atomic<int> stop;
};

SharedPage* s_page = nullptr;
std::atomic<bool> s_showing{false};
pthread_t s_box_thread;
pid_t s_parent = 0;
std::atomic<int> s_fds[kMaxFds];
std::atomic<bool> s_atfork_installed{false};

// The stop signals are held from just before the box's fork until the child has their default
// action: one sent to the child the moment it exists (a player or a script closing the box)
// would otherwise run this program's handler in the copy, which tells the parent's watcher a
// stop came.
bool s_held_for_fork = false;
sigset_t s_mask_before_fork;

bool box_thread_forking() {
    return s_showing.load() && pthread_equal(pthread_self(), s_box_thread) && s_page;
}

void before_fork() {
    s_held_for_fork = box_thread_forking();
    if (!s_held_for_fork) return;
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stops, &s_mask_before_fork);
}

void release_after_fork() {
    if (s_held_for_fork) pthread_sigmask(SIG_SETMASK, &s_mask_before_fork, nullptr);
    s_held_for_fork = false;
}

void in_child() {
    if (!box_thread_forking()) {
        release_after_fork();
        return;
    }
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGTERM, &dfl, nullptr);
    sigaction(SIGINT, &dfl, nullptr);
    release_after_fork(); // a stop already sent to the child ends it now
    for (std::atomic<int>& fd : s_fds) {
        const int f = fd.load();
        if (f >= 0) close(f);
    }
    s_page->child.store(getpid());
    // The parent may have ended before the death signal was asked for, or a stop came first.
    if (getppid() != s_parent || s_page->stop.load()) _exit(1);
}

void install_once() {
    if (s_atfork_installed.exchange(true)) return;
    for (std::atomic<int>& fd : s_fds)
        fd.store(-1);
    void* page = mmap(nullptr, sizeof(SharedPage), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page != MAP_FAILED) s_page = new (page) SharedPage{};
    pthread_atfork(before_fork, release_after_fork, in_child);
}

} // namespace

extern "C" int warning_box_child_begin(void) {
    install_once();
    if (platform_stop_signal_received()) return -1;
    if (s_page) {
        s_page->child.store(0);
        s_page->stop.store(0);
    }
    s_box_thread = pthread_self();
    s_parent = getpid();
    s_showing.store(true);
    // A stop that came while the box was being set up ends it before it shows.
    return platform_stop_signal_received() ? (s_showing.store(false), -1) : 0;
}

extern "C" void warning_box_child_end(void) {
    s_showing.store(false);
    if (s_page) s_page->child.store(0);
}

extern "C" void warning_box_child_stop(void) {
    if (!s_page || !s_showing.load()) return;
    s_page->stop.store(1);
    const pid_t child = s_page->child.load();
    if (child > 0) kill(child, SIGTERM);
}

extern "C" void warning_box_child_keep_out_fd(int fd) {
    install_once();
    for (std::atomic<int>& slot : s_fds) {
        int empty = -1;
        if (slot.compare_exchange_strong(empty, fd)) return;
    }
}

extern "C" void warning_box_child_forget_fd(int fd) {
    for (std::atomic<int>& slot : s_fds) {
        int same = fd;
        if (slot.compare_exchange_strong(same, -1)) return;
    }
}
