// The process-wide handlers: crash signals write the report and one fatal freeze dump, then end
// the default way; SIGINT/SIGTERM end the run through its normal shutdown; the exit hook writes
// the report of a normal end.
#include "debug/crash_trace.h"
#include "debug/debug_layer_hooks.h"
#include "trace/fatal_halt.h"
#include "debug/freeze_dump.h"
#include "debug/freeze_heartbeat.h"
#include "platform/crash_signals.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<const char*> s_exit_origin{"unknown"};
std::atomic<void (*)(int)> s_stop_hook{nullptr};
std::atomic<bool> s_stop_requested{false};
std::atomic<void (*)(void)> s_last_resort_save{nullptr};
// "signal_%d" of the crash signal that became the fatal reason.
char s_signal_reason[64];
std::atomic<bool> s_signal_reason_taken{false};

void format_signal_reason(char* out, int signo) {
    static const char kPrefix[] = "signal_";
    size_t n = 0;
    for (; kPrefix[n]; ++n)
        out[n] = kPrefix[n];
    char digits[12];
    int k = 0;
    unsigned v = static_cast<unsigned>(signo);
    do {
        digits[k++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    while (k)
        out[n++] = digits[--k];
    out[n] = 0;
}

void on_crash(const PlatformFault* fault) {
    char reason[64];
    format_signal_reason(reason, fault->signo);
    psx_crash_trace_dump(reason, fault);
    // The first crash keeps its reason for good; the static copy outlives this handler.
    if (!g_psx_fatal_reason && !s_signal_reason_taken.exchange(true)) {
        for (size_t i = 0; i < sizeof reason; ++i)
            s_signal_reason[i] = reason[i];
        psx_fatal_reason_claim(s_signal_reason);
    }
    freeze_dump_note_crash_signal();
    freeze_heartbeat_fatal_dump(reason);
}

const char* stop_origin(int signo) {
    return signo == SIGINT ? "sigint" : "sigterm";
}

void on_stop(int signo) {
    s_stop_requested.store(true);
    // Whichever thread ends the run, and however, the report names the signal.
    psx_crash_trace_set_exit_origin(stop_origin(signo));
    if (void (*hook)(int) = s_stop_hook.load()) {
        hook(signo);
        return;
    }
    std::exit(0);
}

// The normal shutdown did not finish in time: the exit hooks may be what hangs, so only the
// saves and the report are written, from here.
void on_stop_deadline(int signo) {
    if (signo)
        psx_crash_trace_set_exit_origin(stop_origin(signo));
    else
        std::fprintf(stderr, "corvane: the run did not end within its bound after the debug "
                             "server's quit; ending it\n");
    if (void (*save)(void) = s_last_resort_save.load()) save();
    if (!g_psx_fatal_reason) psx_crash_trace_dump("stop_timeout", nullptr);
}

void on_exit() {
    if (!g_psx_fatal_reason) psx_crash_trace_dump("atexit", nullptr);
}

} // namespace

extern "C" void psx_crash_trace_set_exit_origin(const char* tag) {
    if (tag) s_exit_origin.store(tag);
}

extern "C" const char* psx_crash_trace_exit_origin(void) {
    return s_exit_origin.load();
}

extern "C" void psx_crash_trace_set_stop_hook(void (*hook)(int)) {
    s_stop_hook.store(hook);
}

extern "C" void psx_crash_trace_set_last_resort_save(void (*save)(void)) {
    s_last_resort_save.store(save);
}

extern "C" void psx_crash_trace_request_stop(void) {
    s_stop_requested.store(true);
    if (void (*hook)(int) = s_stop_hook.load()) {
        hook(0); // 0: not a signal, the origin is the caller's
        return;
    }
    std::exit(0);
}

extern "C" int psx_crash_trace_stop_requested(void) {
    return s_stop_requested.load() ? 1 : 0;
}

extern "C" void psx_crash_trace_install_handlers(void) {
    static std::atomic<bool> installed{false};
    if (installed.exchange(true)) return;
    // A fatal halt from here on writes the same report.
    debug_layer_hooks_install();
    platform_crash_signals_install(on_crash, on_stop);
    platform_stop_set_last_resort(on_stop_deadline);
    std::atexit(on_exit);
}
