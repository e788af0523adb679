// The server's own commands: liveness, the frame counter and stopping.
#include "debug/debug_commands.h"

#include "debug/crash_trace.h"
#include "trace/dispatch_rings.h"
#include "debug/debug_command_helpers.h"
#include "debug/debug_server.h"
#include "debug/debug_server_internal.h"
#include "debug/debug_server_reply.h"
#include "core/session_values.h"

extern "C" void handle_ping(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"dispatch_miss_total\":%llu,"
                          "\"dispatch_miss_unique\":%d}",
                          id, static_cast<unsigned long long>(psx_frame_count()),
                          static_cast<unsigned long long>(crash_trace_unknown_seq_get()),
                          crash_trace_unknown_unique_count());
}

extern "C" void handle_frame(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu}", id,
                          static_cast<unsigned long long>(psx_frame_count()));
}

// The server stops once this reply has been handed back, so the client still receives it; the
// run then ends through its normal shutdown, with status 0.
extern "C" void handle_quit(int id, const char*) {
    psx_crash_trace_set_exit_origin("tcp_quit");
    debug_server::request_end_run_after_reply();
    send_ok(id);
}
