// Final forms of cache paths, and the game ids that may name a cache directory.
#include "overlay/overlay_cache.h"
#include "platform/shared_library.h"

#include <climits>
#include <cstdlib>
#include <cstring>

extern "C" {

int overlay_path_canonicalize(const char* path, char* out, size_t capacity) {
    if (!path || !*path || !out || capacity == 0) return 0;
    char* resolved = realpath(path, nullptr);
    if (!resolved) return 0;
    const size_t n = std::strlen(resolved);
    const int ok = n <= 1023 && n < capacity;
    if (ok) std::memcpy(out, resolved, n + 1);
    std::free(resolved);
    return ok;
}

int overlay_path_canonicalize_handle(int fd, char* out, size_t capacity) {
    char buf[1024];
    if (!platform::fd_final_path(fd, buf, sizeof buf)) return 0;
    const size_t n = std::strlen(buf);
    if (n >= capacity) return 0;
    std::memcpy(out, buf, n + 1);
    return 1;
}

// The id becomes one directory name under the cache root: anything that could climb out of it
// or add a level is refused.
int overlay_game_id_safe(const char* game_id) {
    if (!game_id || !*game_id) return 0;
    if (std::strchr(game_id, '/') || std::strchr(game_id, '\\')) return 0;
    return std::strstr(game_id, "..") == nullptr;
}

} // extern "C"
