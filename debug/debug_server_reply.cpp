#include "debug/debug_server_reply.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kInitialBytes = 64 * 1024;
constexpr size_t kMaxBytes = 64 * 1024 * 1024;
constexpr size_t kStackPiece = 64 * 1024;
// Past the cap, room for the line that says the reply was cut.
constexpr size_t kCutLineBytes = 128;

bool s_serving = false;
bool s_cut = false;
char* s_reply = nullptr;
size_t s_cap = 0, s_len = 0;

// Room for n more bytes and a terminator, doubling up to `limit`.
bool reserve(size_t n, size_t limit = kMaxBytes) {
    if (s_len + n + 1 > limit) return false;
    size_t cap = s_cap ? s_cap : kInitialBytes;
    while (cap < s_len + n + 1)
        cap *= 2;
    if (cap > limit) cap = limit;
    if (cap == s_cap) return true;
    char* grown = static_cast<char*>(std::realloc(s_reply, cap));
    if (!grown) return false;
    s_reply = grown;
    s_cap = cap;
    return true;
}

} // namespace

extern "C" void debug_server_reply_begin(void) {
    s_serving = true;
    s_cut = false;
    s_len = 0;
    if (reserve(0)) s_reply[0] = 0;
}

extern "C" const char* debug_server_reply_end(size_t* length) {
    s_serving = false;
    if (length) *length = s_len;
    return s_reply ? s_reply : "";
}

extern "C" int debug_server_reply_was_cut(void) {
    return s_cut ? 1 : 0;
}

extern "C" void debug_server_reply_end_cut(int id) {
    if (!s_cut) return;
    char line[kCutLineBytes];
    const int n = std::snprintf(line, sizeof line,
                                "{\"id\":%d,\"ok\":false,\"error\":\"reply cut at %zu MiB\"}\n", id,
                                kMaxBytes >> 20);
    if (n <= 0 || !reserve(size_t(n), kMaxBytes + kCutLineBytes)) return;
    std::memcpy(s_reply + s_len, line, size_t(n) + 1);
    s_len += size_t(n);
}

extern "C" void debug_server_send_fmt(const char* format, ...) {
    // A reply that lost a piece takes no later ones: it ends with what came before the cut.
    if (!s_serving || s_cut) return;
    char stack_piece[kStackPiece];
    va_list ap;
    va_start(ap, format);
    va_list again;
    va_copy(again, ap);
    const int n = std::vsnprintf(stack_piece, sizeof stack_piece, format, ap);
    va_end(ap);
    if (n < 0) {
        va_end(again);
        return;
    }
    const char* piece = stack_piece;
    char* heap = nullptr;
    if (size_t(n) >= sizeof stack_piece) {
        heap = static_cast<char*>(std::malloc(size_t(n) + 1));
        if (heap) std::vsnprintf(heap, size_t(n) + 1, format, again);
        piece = heap;
    }
    va_end(again);
    if (piece && reserve(size_t(n) + 1)) {
        std::memcpy(s_reply + s_len, piece, size_t(n));
        s_len += size_t(n);
        s_reply[s_len++] = '\n';
        s_reply[s_len] = 0;
    } else {
        s_cut = true;
    }
    std::free(heap);
}

extern "C" void debug_server_send_line(const char* text) {
    debug_server_send_fmt("%s", text ? text : "");
}
