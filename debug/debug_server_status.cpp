#include "debug/debug_server_status.h"

#include <cstring>

// The debug server does not listen yet: nothing to report beyond its configured port.
extern "C" void debug_server_get_status(int* listening, uint32_t* port, int* listen_error) {
    if (listening) *listening = 0;
    if (port) *port = DEBUG_SERVER_DEFAULT_PORT;
    if (listen_error) *listen_error = 0;
}

extern "C" uint64_t debug_server_get_tcp_stall_ms(void) {
    return 0;
}

extern "C" uint64_t debug_server_get_tcp_drops(void) {
    return 0;
}

// No code entries are profiled: the fixed empty profile.
extern "C" int ce_profile_json(char* buf, int size) {
    if (!buf || size <= 0) return 0;
    // Also read by the crash report inside a signal handler: no formatting here.
    static const char kEmpty[] = "{\"cur_frame\":4294967295,\"frames\":[]}";
    const int n = int(sizeof kEmpty - 1);
    if (n >= size) return 0;
    std::memcpy(buf, kEmpty, sizeof kEmpty);
    return n;
}
