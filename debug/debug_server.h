#pragma once
/* The loopback debug server. Off unless the host starts it; it then listens on 127.0.0.1 only.
   An I/O thread accepts connections, reads one request line from each and answers "ping" itself;
   every other request is run by debug_server_poll on the emulation thread, and the I/O thread
   sends the reply back to the client that asked and closes the connection. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Starts the server; a port of 0 or less keeps the current one (4370 at first). A failed socket
   or bind leaves the server off with the error readable through debug_server_get_status. */
void debug_server_init(int port);
/* The host's start: the server runs only when asked for, by a positive port from the command
   line or else by PSX_DEBUG_PORT. Returns 1 when it was started. */
int debug_server_start_if_asked(int command_line_port);
/* The port a later debug_server_start_if_asked would listen on, 0 when none is asked for: the
   recorders only the server reads start with the machine when one is. */
int debug_server_port_asked(int command_line_port);
/* Stops the I/O thread and closes the listener and every open connection. */
void debug_server_shutdown(void);
/* 1 between a successful start and the shutdown. */
int debug_server_is_running(void);
/* The port actually listened on (useful with port 0 from the tests' ephemeral binder). */
int debug_server_bound_port(void);
/* Deadlines, in ms: a connection's whole request must arrive within receive_ms; a request the
   emulation thread has not taken within busy_ms is withdrawn with the "emu busy or frozen" reply.
   Zero or less keeps a value. Defaults 5,000 and 30,000. */
void debug_server_set_deadlines(int receive_ms, int busy_ms);
/* Always 0: each request has a connection of its own. */
int debug_server_is_connected(void);

#ifdef __cplusplus
}
#endif
