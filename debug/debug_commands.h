#pragma once
/* The debug command table and the handlers of this folder that are not in a family header of
   their own. A handler runs on the emulation thread with the request id and the whole line and
   answers through debug_server_send_fmt. */

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*DebugCommandHandler)(int id, const char* line);
typedef struct DebugCommand {
    const char* name;
    DebugCommandHandler handler;
} DebugCommand;

/* The table, closed by an entry whose name and handler are null. A name not in it gets the
   "unknown command" reply. */
extern const DebugCommand s_commands[];

void handle_ping(int id, const char* line);
void handle_frame(int id, const char* line);
void handle_quit(int id, const char* line);
void handle_phase_profile(int id, const char* line);
void handle_phase_hot(int id, const char* line);

#ifdef __cplusplus
}
#endif
