#include "debug/debug_server_poll.h"

// The debug server does not run yet, so no request is ever waiting.
extern "C" void debug_server_poll(void) {}
extern "C" void debug_server_wait_if_paused(void) {}
