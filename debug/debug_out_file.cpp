/*
 * Writes a client's file through a temporary that replaces the target only on commit. A successful
 * open is followed by writes to the file and then one commit or abort; a null file marks the
 * record closed, making a further commit return 0 and a further abort do nothing.
 */
#include "debug/debug_out_file.h"

#include "trace/diagnostics_files.h"
#include "platform/atomic_file.h"

#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int debug_out_open(DebugOutFile* out, const char* name) {
    out->file = nullptr;
    out->tmp[0] = 0;
    if (!name || !debug_diagnostics_file_path(name, out->path, sizeof out->path)) return 0;
    std::string tmp;
    const int fd = platform::open_temp_beside(out->path, &tmp);
    if (fd < 0) return 0;
    // The temporary already exists here, so a path too long to store must be removed through the
    // string.
    if (tmp.size() >= sizeof out->tmp) {
        ::close(fd);
        std::remove(tmp.c_str());
        return 0;
    }
    tmp.copy(out->tmp, tmp.size());
    out->tmp[tmp.size()] = 0;
    out->file = ::fdopen(fd, "wb");
    if (!out->file) {
        ::close(fd);
        std::remove(out->tmp);
        return 0;
    }
    return 1;
}

extern "C" int debug_out_commit(DebugOutFile* out) {
    if (!out->file) return 0;
    // Flushing first brings out errors still hidden in the buffer.
    const bool written = std::fflush(out->file) == 0 && !std::ferror(out->file);
    const bool closed = std::fclose(out->file) == 0;
    out->file = nullptr;
    if (written && closed && std::rename(out->tmp, out->path) == 0) return 1;
    std::remove(out->tmp);
    return 0;
}

extern "C" void debug_out_abort(DebugOutFile* out) {
    if (!out->file) return;
    std::fclose(out->file);
    out->file = nullptr;
    std::remove(out->tmp);
}
