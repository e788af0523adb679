#pragma once
/* The reply of the debug command being served: each piece a handler sends becomes one line. */
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Starts serving a command: the reply buffer empties and pieces are collected. */
void debug_server_reply_begin(void);
/* Ends it: the collected lines and their length (valid until the next begin). Pieces sent
   outside a command are dropped. */
const char* debug_server_reply_end(size_t* length);
/* Formats one piece and appends it with a line feed while a command is being served. The
   buffer starts at 64 KiB and doubles up to 64 MiB; a piece that would pass that is dropped. */
void debug_server_send_fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
/* Appends text as it is, with a line feed. */
void debug_server_send_line(const char* text);

#ifdef __cplusplus
}
#endif
