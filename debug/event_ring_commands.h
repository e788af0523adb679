#pragma once
/* Debug commands over the runtime event ring: a file dump, a JSON tail and a clear. Each takes
   the request's id and whole line and answers through debug_server_send_fmt. */

#ifdef __cplusplus
extern "C" {
#endif

/* "path": a plain file name in the diagnostics folder (default "event_ring.json"). */
void handle_event_ring_dump(int id, const char* line);
/* "n": records wanted, 1..4000 (default 64). */
void handle_event_ring_tail(int id, const char* line);
void handle_event_ring_clear(int id, const char* line);

#ifdef __cplusplus
}
#endif
