// The emulation thread's side of the debug server: take the posted request, run its command,
// hand the reply back. The lock is held only to move the hand-off word and copy text, never
// while a client is being served.
#include "debug/debug_server_poll.h"

#include "core/lockstep.h"
#include "debug/command_keys.h"
#include "debug/crash_trace.h"
#include "debug/debug_commands.h"
#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "debug/debug_server_internal.h"
#include "debug/debug_server_reply.h"
#include "debug/request_keys.h"
#include "trace/starvation.h"

#include <unistd.h>

#include <cstring>
#include <initializer_list>
#include <string>

namespace {

bool s_in_command = false;
bool s_stop_after_reply = false;
bool s_end_run_after_reply = false;

} // namespace

void debug_server::request_end_run_after_reply() {
    s_stop_after_reply = true;
    s_end_run_after_reply = true;
}

void debug_server::run_command(const char* line) {
    if (!*line) return; // an empty request gets an empty reply
    char name[DEBUG_COMMAND_NAME_MAX + 1];
    debug_request_command_name(line, name);
    const int id = debug_request_id(line);
    for (const DebugCommand* c = s_commands; c->name; ++c) {
        if (std::strcmp(c->name, name) == 0) {
            // Every command reads these two as sizes; a value that is no number would otherwise
            // be taken for the command's default without a word.
            for (const char* key : {"len", "count"})
                if (!request_key_is_integer(line, key)) {
                    debug_send_error(id, (std::string("bad ") + key + ": not a number").c_str());
                    return;
                }
            c->handler(id, line);
            return;
        }
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, "unknown command");
}

extern "C" void debug_server_poll(void) {
    starvation_watchdog_heartbeat();
    if (!debug_server::started() || s_in_command) return;
    debug_server::Exchange& ex = debug_server::exchange();
    char line[DEBUG_REQUEST_MAX + 1];
    {
        std::lock_guard<std::mutex> lock(ex.mutex);
        if (ex.state != debug_server::HandOff::posted) return;
        const size_t n = std::min(ex.request.size(), size_t(DEBUG_REQUEST_MAX));
        std::memcpy(line, ex.request.data(), n);
        line[n] = 0;
        ex.state = debug_server::HandOff::running;
    }
    s_in_command = true;
    debug_server_reply_begin();
    ls_suppress_begin(); // what a command reads or writes is no guest access to record
    debug_server::run_command(line);
    debug_server_reply_end_cut(debug_request_id(line));
    ls_suppress_end();
    size_t length = 0;
    const char* reply = debug_server_reply_end(&length);
    s_in_command = false;
    {
        std::lock_guard<std::mutex> lock(ex.mutex);
        ex.reply.assign(reply, length);
        ex.state = debug_server::HandOff::done;
    }
    const uint64_t one = 1;
    if (ex.wake_fd >= 0 && ::write(ex.wake_fd, &one, sizeof one) < 0) {
        // The I/O thread also looks at the hand-off on its own tick.
    }
    if (s_stop_after_reply) {
        s_stop_after_reply = false;
        debug_server_shutdown(); // the reply still goes out first
        if (s_end_run_after_reply) {
            s_end_run_after_reply = false;
            psx_crash_trace_request_stop();
        }
    }
}

// Run control (pause, step) is not built: nothing ever waits here.
extern "C" void debug_server_wait_if_paused(void) {}
