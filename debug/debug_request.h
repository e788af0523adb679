#pragma once
/* One debug request: cutting the line out of the bytes a client sent, and reading its command
   name and id. Pure functions, shared by the server's I/O thread and its emulation-thread side. */
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    DEBUG_REQUEST_MAX = 8191, /* characters of one request line */
    DEBUG_COMMAND_NAME_MAX = 63,
};

/* What the bytes held so far make. */
enum DebugLineState {
    DEBUG_LINE_INCOMPLETE = 0, /* no line feed yet, still room */
    DEBUG_LINE_COMPLETE = 1,   /* a line feed ends the request */
    DEBUG_LINE_TOO_LONG = 2,   /* DEBUG_REQUEST_MAX bytes and no line feed: refused */
};

/* Looks at the first `length` bytes of data: on a complete line, copies it (without the line
   feed and a carriage return just before it) into out (DEBUG_REQUEST_MAX + 1 bytes),
   terminated. A NUL byte before the line feed ends the text there. */
int debug_request_cut_line(const char* data, size_t length, char* out);

/* 1 when the line holds the word ping in double quotes: the I/O thread answers it itself. */
int debug_request_is_io_ping(const char* line);

/* The command name: the "cmd" key's value, else the first 63 characters of the line without
   trailing spaces and carriage returns. out holds DEBUG_COMMAND_NAME_MAX + 1 bytes. */
void debug_request_command_name(const char* line, char* out);
/* The "id" key by the integer key rule, 0 when absent. */
int debug_request_id(const char* line);

#ifdef __cplusplus
}
#endif
