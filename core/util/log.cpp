/*
 * Formats each message behind its prefix in a stack buffer and passes it to stdout or stderr in
 * one fputs; the public functions choose the prefix and stream.
 */
#include "core/util/log.h"

#include <cstdarg>
#include <cstdio>

namespace {

void emit(FILE* out, const char* prefix, const char* fmt, va_list args) {
    // One buffer and one write, so lines from several threads do not interleave.
    char line[2048];
    int n = std::snprintf(line, sizeof line, "%s", prefix);
    if (n < 0) n = 0;
    // snprintf returns the length it wanted, so a prefix of 2048 characters or more skips the
    // message.
    if (static_cast<size_t>(n) < sizeof line) std::vsnprintf(line + n, sizeof line - n, fmt, args);
    // Adds no line feed, and text past 2047 characters has been cut.
    std::fputs(line, out);
}

} // namespace

extern "C" void psx_log_init(void) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
}

extern "C" void psx_log_info(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    emit(stdout, PSX_LOG_PREFIX, fmt, args);
    va_end(args);
}

extern "C" void psx_log_warn(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    emit(stderr, PSX_LOG_PREFIX, fmt, args);
    va_end(args);
}

extern "C" void psx_log_prefixed(int to_stderr, const char* prefix, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    emit(to_stderr ? stderr : stdout, prefix ? prefix : "", fmt, args);
    va_end(args);
}
