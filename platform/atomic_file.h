#pragma once
#include <cstddef>
#include <string>

namespace platform {

// Writes a state file safely: the bytes go to "<path>.tmp", are flushed to disk, and the
// temporary is renamed over the target, so a crash leaves either the old or the new file.
// On failure returns false, leaves the target untouched and, when `error` is given, says why.
bool write_file_atomic(const std::string& path, const void* data, std::size_t size,
                       std::string* error = nullptr);
inline bool write_file_atomic(const std::string& path, const std::string& text,
                              std::string* error = nullptr) {
    return write_file_atomic(path, text.data(), text.size(), error);
}

// The same for crash handlers and other places that must not allocate: the path and its
// ".tmp" sibling are built in a fixed buffer (paths up to 1,000 bytes). Async-signal-safe.
bool write_file_atomic_raw(const char* path, const void* data, std::size_t size);

} // namespace platform
