#pragma once
/* Runtime logging: information to standard output, warnings and marks to standard error. */

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_LOG_PREFIX "corvane: "

/* Makes standard output and standard error unbuffered; called once at start-up. */
void psx_log_init(void);

/* "corvane: " + text on standard output. */
void psx_log_info(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
/* "corvane: " + text on standard error. */
void psx_log_warn(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
/* Another prefix ("cdrom: ", "scheduler: ", ...); to_stderr picks the stream. */
void psx_log_prefixed(int to_stderr, const char* prefix, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

#ifdef __cplusplus
}
#endif
