#pragma once
#include <chrono>
#include <cstddef>
#include <string>

namespace platform {

// Writes a state file safely: the bytes go to a uniquely named temporary beside the target, are
// flushed to disk, and the temporary is renamed over the target, so a crash leaves either the old
// or the new file, and two writers of one file never share (and publish) one half-written file.
// On failure returns false, leaves the target untouched and, when `error` is given, says why.
// Only a regular file is replaced: a fifo, device node or folder at `path` (or a link leading to
// one) is refused by name and left as it is.
bool write_file_atomic(const std::string& path, const void* data, std::size_t size,
                       std::string* error = nullptr);
inline bool write_file_atomic(const std::string& path, const std::string& text,
                              std::string* error = nullptr) {
    return write_file_atomic(path, text.data(), text.size(), error);
}

// Where a write_file_atomic stands when the write hook is called: the temporary exists and is
// empty; it holds every byte but is not flushed; it is flushed and closed but not yet renamed;
// it has replaced the target.
enum class AtomicWriteStage { opened, written, flushed, renamed };
using AtomicWriteHook = void (*)(AtomicWriteStage stage, const char* tmp_path);

// Lets a test stop or kill a writer at a chosen point of the write, so what a crash there leaves
// is checked without guessing when the scheduler stops a process. Null (the program never sets
// it) costs one load per write, beside an fsync.
void set_atomic_write_hook(AtomicWriteHook hook);

// Where a write of `path` lands: the path itself, or the file a symbolic link there leads to, so
// that a link the user made is written through and never replaced by a plain file. False, with
// `why`, for a link whose file cannot be reached or is no regular file (a device node, a fifo, a
// folder).
bool write_target(const std::string& path, std::string* target, std::string* why);
// write_file_atomic at write_target(path).
bool write_file_atomic_through(const std::string& path, const void* data, std::size_t size,
                               std::string* error = nullptr);

// Creates a new temporary file in the folder of `path`, named "<path>.XXXXXX.tmp" with a unique
// middle, open for writing; its mode is the target's when the target exists, else 0644. Returns
// the descriptor (or -1 with errno set) and stores the name in `tmp`.
int open_temp_beside(const std::string& path, std::string* tmp);

// Removes the temporaries of `path` a killed writer left ("<path>.XXXXXX.tmp" regular files)
// that were last written at least `age` ago, so a running writer's are never taken; returns how
// many went.
int remove_stale_temporaries_of(const std::string& path, std::chrono::seconds age);

// The same for crash handlers and other places that must not allocate: the temporary's name is
// built in a fixed buffer from the path and the process id (paths up to 1,000 bytes).
// Async-signal-safe.
bool write_file_atomic_raw(const char* path, const void* data, std::size_t size);

} // namespace platform
