#pragma once
/* The one way a fatal guest or runtime error ends the run. */

#ifdef __cplusplus
extern "C" {
#endif

/* First fatal reason, null until a fatal path sets it. */
extern const char* g_psx_fatal_reason;

/* Keeps the first reason (null means "(fatal)"), reports it on standard error and exits with
   status 1. Never returns. */
[[noreturn]] void psx_fatal_halt(const char* reason);

#ifdef __cplusplus
}
#endif
