// The debug layer's rows in the machine's tables: the layers below call these entries instead of
// including this folder.
#include "debug/debug_layer_hooks.h"

#include "core/layer_hooks.h"
#include "debug/crash_trace.h"
#include "debug/debug_cpu.h"
#include "debug/debug_server_poll.h"
#include "debug/debug_server_status.h"
#include "debug/freeze_heartbeat.h"
#include "platform/crash_signals.h"
#include "trace/fatal_halt.h"

#include <cstdio>

namespace {

// Reads the pointer at each call, so the row may be installed before a CPU is registered; until
// then it yields null.
CPUState* registered_cpu() {
    return debug_cpu_ptr;
}

// The null fault marks a report that does not come from a crash signal.
void write_last_run_report(const char* reason) {
    psx_crash_trace_dump(reason, nullptr);
}

void write_halt_reports(const char* reason) {
    psx_crash_trace_dump(reason, nullptr);
    freeze_heartbeat_fatal_dump(reason);
}

// Returns 0 at once when no server listens; otherwise it holds the calling thread until the server
// stops listening or a stop signal arrives, then returns 1.
int serve_post_mortem(const char* reason) {
    int listening = 0;
    uint32_t port = 0;
    debug_server_get_status(&listening, &port, nullptr);
    if (!listening) return 0;
    std::fprintf(stderr,
                 "FATAL: %s \u2014 emulation halted; TCP debug server stays live on port %u for "
                 "post-mortem ring queries.\n",
                 reason, unsigned(port));
    std::fflush(stderr);
    do {
        // The halted thread no longer reaches its usual poll points, so it must poll here for
        // requests to be answered; the sleep keeps the wait from spinning.
        debug_server_poll();
        platform_sleep_ms(1);
        debug_server_get_status(&listening, nullptr, nullptr);
    } while (listening && !psx_crash_trace_stop_requested());
    return 1;
}

} // namespace

extern "C" void debug_layer_hooks_install(void) {
    // Static storage keeps both rows valid after this function returns, since the installers are
    // given their addresses.
    static constexpr PsxDebugHooks kDebug = {
        .poll = debug_server_poll,
        .wait_if_paused = debug_server_wait_if_paused,
        .cpu = registered_cpu,
        .last_run_report = write_last_run_report,
    };
    static constexpr PsxFatalHaltHooks kHalt = {
        .write_reports = write_halt_reports,
        .serve_post_mortem = serve_post_mortem,
    };
    psx_debug_hooks_install(&kDebug);
    psx_fatal_halt_hooks_install(&kHalt);
}
