#pragma once
/* The emulation thread's meeting points with the debug server. */

#ifdef __cplusplus
extern "C" {
#endif

/* Runs a request the server's I/O thread handed over, if any. */
void debug_server_poll(void);
/* Run-control pause point. */
void debug_server_wait_if_paused(void);

#ifdef __cplusplus
}
#endif
