#pragma once
// State and input files are regular files. A fifo, a device node or a folder under a file's name
// (or a link leading to one) is named and refused, never opened in a way that can block, read
// for ever or be replaced.
#include <cstdio>
#include <string>
#include <sys/types.h>

namespace platform {

// "a directory", "a fifo", "a character device", "a block device", "a socket", "a symbolic
// link", else "not a regular file".
const char* file_kind_name(mode_t mode);

// What stands at `path` (links followed): Regular; Missing when nothing is there (or a link leads
// nowhere); Other for anything else, with `why` "<path> is a fifo, not a regular file"; Error when
// it cannot be asked, with `why` and errno.
enum class FileKind { Regular, Missing, Other, Error };
FileKind regular_file_kind(const std::string& path, std::string* why);

// Opens `path` for reading only when it is a regular file: the kind is checked before the open,
// which never waits on a fifo, and again on the open descriptor. Returns the descriptor, or -1
// with `why` and errno (ENOENT when nothing is there, EINVAL when it is no regular file).
int open_regular_for_read(const std::string& path, std::string* why);
// The same as a stdio stream ("rb"); null with `why` and errno as open_regular_for_read.
std::FILE* fopen_regular(const std::string& path, std::string* why);

} // namespace platform
