#pragma once
/* The one way a fatal guest or runtime error ends the run. */

#ifdef __cplusplus
extern "C" {
#endif

/* First fatal reason, null until a fatal path or crash handler sets it; never cleared. Read
   from any thread. */
extern const char* g_psx_fatal_reason;

/* Stores reason as the fatal reason unless one is stored already; 1 when this call stored it.
   Async-signal-safe. */
int psx_fatal_reason_claim(const char* reason);

/* What the debug layer adds to a halt, installed at start-up. Until then a halt writes no report
   and serves no debugger. */
typedef struct PsxFatalHaltHooks {
    /* Writes the halt's reports (the last-run report and one fatal freeze dump). */
    void (*write_reports)(const char* reason);
    /* 0 at once when no debugger listens; else says so on standard error and keeps serving
       post-mortem queries until the debugger quits or a stop signal arrives, then returns 1. */
    int (*serve_post_mortem)(const char* reason);
} PsxFatalHaltHooks;
/* Installs the row (null: the entries that do nothing). */
void psx_fatal_halt_hooks_install(const PsxFatalHaltHooks* hooks);

/* Keeps the first reason (null means "(fatal)"), writes the reports, reports the reason on
   standard error and exits with status 1. While the debug server listens it keeps serving
   instead of exiting, until the "quit" command stops the server or a stop signal arrives. Never
   returns. */
[[noreturn]] void psx_fatal_halt(const char* reason);
/* The host's teardown (window, renderer and the threads drawing into them), run before a fatal
   halt ends the process, and only on the thread that set it, where those objects live. Null
   removes it. */
void psx_fatal_halt_set_teardown(void (*teardown)(void));

#ifdef __cplusplus
}
#endif
