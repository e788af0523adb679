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
   buffer starts at 64 KiB and doubles up to 64 MiB; a piece that would pass that (or cannot be
   had) is dropped, and so is every piece after it: the reply is cut. */
void debug_server_send_fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
/* Appends text as it is, with a line feed. */
void debug_server_send_line(const char* text);
/* Whether the reply being served was cut. */
int debug_server_reply_was_cut(void);
/* A cut reply gains a last line past the cap, {"id":id,"ok":false,"error":"reply cut at 64 MiB"},
   so that a client never takes the lines before it for the whole answer. */
void debug_server_reply_end_cut(int id);

#ifdef __cplusplus
}
#endif
