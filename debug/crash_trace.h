#pragma once
/* The crash trace: the last-run report (psx_last_run_report.json), the crash and stop signal
   handlers and the exit origin. The dispatch rings the report ends with are trace/dispatch_rings.h.
 */

#ifdef __cplusplus
extern "C" {
#endif

struct PlatformFault;

/* Writes the last-run report with this reason; fault is the host fault of a crash signal, or
   null. Written twice: complete before the native stack scan, then with it. */
void psx_crash_trace_dump(const char* reason, const struct PlatformFault* fault);
/* Installs the crash handlers (fault signals, SIGINT/SIGTERM, the exit hook). Once, at start-up,
   before the frontend registers its own exit hooks, so the report is written after them. */
void psx_crash_trace_install_handlers(void);
/* Which path ended a normal run; the pointer is kept, so pass a string literal. Null is
   ignored. */
void psx_crash_trace_set_exit_origin(const char* tag);
const char* psx_crash_trace_exit_origin(void);
/* Called (outside any signal handler) when SIGINT or SIGTERM arrives, to end the run through
   its normal shutdown. Without a hook the process exits with status 0, which runs the exit
   hooks. */
void psx_crash_trace_set_stop_hook(void (*hook)(int signo));
/* Called when a stop signal's normal shutdown has not ended the process within its bound (see
   platform_stop_set_deadline_ms), from another thread than the one that hangs: writes what must
   not be lost (memory cards) without waiting on the session's threads. The process then ends
   with status 128 + the signal, the report's reason "stop_timeout". */
void psx_crash_trace_set_last_resort_save(void (*save)(void));
/* Ends the run through the same normal shutdown as SIGINT/SIGTERM, keeping the exit origin
   already set: the stop hook carries it out, or without one the process exits with status 0. */
void psx_crash_trace_request_stop(void);
/* 1 once SIGINT or SIGTERM arrived (a halted run, which no longer reaches the frontend's stop,
   ends on it). */
int psx_crash_trace_stop_requested(void);
/* Runs once just before the report's native stack scan (tests use it to crash there). */
void psx_crash_trace_set_scan_probe(void (*probe)(void));

#ifdef __cplusplus
}
#endif
