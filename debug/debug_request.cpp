/*
 * Cuts one line out of received bytes, then reads its command name and id, keeping no state
 * between calls.
 */
#include "debug/debug_request.h"

#include "debug/json_request.h"

#include <cstring>

extern "C" int debug_request_cut_line(const char* data, size_t length, char* out) {
    // The line feed must lie within the first 8191 bytes; one just past them still counts as too
    // long.
    const size_t held = length < size_t(DEBUG_REQUEST_MAX) ? length : size_t(DEBUG_REQUEST_MAX);
    const void* lf = std::memchr(data, '\n', held);
    if (!lf) return length >= DEBUG_REQUEST_MAX ? DEBUG_LINE_TOO_LONG : DEBUG_LINE_INCOMPLETE;
    size_t n = size_t(static_cast<const char*>(lf) - data);
    // For "ping\r\n" the line feed is at 5, so n drops to 4.
    if (n > 0 && data[n - 1] == '\r') --n;
    std::memcpy(out, data, n);
    out[n] = 0;
    return DEBUG_LINE_COMPLETE;
}

extern "C" int debug_request_is_io_ping(const char* line) {
    return std::strstr(line, "\"ping\"") != nullptr;
}

extern "C" void debug_request_command_name(const char* line, char* out) {
    // Without a "cmd" key the line itself serves as the name, so plain typed commands work.
    if (json_get_str(line, "cmd", out, DEBUG_COMMAND_NAME_MAX + 1)) return;
    size_t n = std::strlen(line);
    if (n > DEBUG_COMMAND_NAME_MAX) n = DEBUG_COMMAND_NAME_MAX;
    while (n > 0 && (line[n - 1] == ' ' || line[n - 1] == '\r'))
        --n;
    std::memcpy(out, line, n);
    out[n] = 0;
}

extern "C" int debug_request_id(const char* line) {
    return json_get_int(line, "id", 0);
}
