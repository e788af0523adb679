#pragma once
/* The debug server's state as the diagnostics read it. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { DEBUG_SERVER_DEFAULT_PORT = 4370 };

/* listening: 1 when the listening socket exists; port: the configured port. Null outputs are
   skipped. */
void debug_server_get_status(int* listening, uint32_t* port, int* listen_error);
/* Milliseconds spent sending replies since start; replies cut off because the client failed
   or stalled. */
uint64_t debug_server_get_tcp_stall_ms(void);
uint64_t debug_server_get_tcp_drops(void);
/* The code-entry profile as one JSON object; returns its length. */
int ce_profile_json(char* buf, int size);

#ifdef __cplusplus
}
#endif
