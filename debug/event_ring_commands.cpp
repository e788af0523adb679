/*
 * Turns debug requests into calls on the runtime event ring and answers each with one JSON reply.
 * The dump checks the requested name and resolves it to a diagnostics path before anything is
 * written, while the tail builds its JSON in a temporary heap buffer. Failures leave early through
 * one shared error reply.
 */
#include "debug/event_ring_commands.h"

#include "debug/command_keys.h"
#include "debug/debug_server_reply.h"
#include "trace/diagnostics_files.h"
#include "trace/event_ring.h"
#include "debug/json_request.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int kPathChars = 255;
constexpr int kTailDefault = 64;
constexpr int kTailMax = 4000;

void send_error(int id, const char* error) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, error);
}

} // namespace

// A longer name is refused rather than cut to another.
extern "C" void handle_event_ring_dump(int id, const char* line) {
    // At 257 bytes the buffer can hold 256 characters and the terminator, so a name one over the
    // limit is still seen as too long.
    char path[kPathChars + 2];
    if (!json_get_str(line, "path", path, sizeof path)) std::strcpy(path, "event_ring.json");
    if (std::strlen(path) > size_t(kPathChars)) {
        send_error(id, "path too long (at most 255 characters)");
        return;
    }
    char file[4096];
    if (!debug_diagnostics_file_path(path, file, sizeof file)) {
        send_error(id, "event_ring path must be a plain file name");
        return;
    }
    const int entries = event_ring_dump_file(file);
    if (entries < 0) {
        send_error(id, "event_ring file open failed");
        return;
    }
    char shown[kPathChars * 6 + 1];
    debug_json_escape(path, shown, sizeof shown);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}", id, shown,
                          entries);
}

extern "C" void handle_event_ring_tail(int id, const char* line) {
    int n = json_get_int(line, "n", kTailDefault);
    if (n < 2) n = 1;
    if (n > kTailMax) n = kTailMax;
    // At the maximum of 4000 records this is 1024512 bytes, which is why the buffer is on the
    // heap.
    const int size = n * 256 + 512;
    char* buf = static_cast<char*>(std::malloc(size_t(size)));
    if (!buf) {
        send_error(id, "alloc failed");
        return;
    }
    event_ring_dump_json(buf, size, n);
    // The ring's text goes in without quotes, as a JSON value of its own.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"ring\":%s}", id, buf);
    std::free(buf);
}

extern "C" void handle_event_ring_clear(int id, const char*) {
    event_ring_clear();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"cleared\":true}", id);
}
