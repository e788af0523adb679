#include "platform/regular_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

const char* file_kind_name(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a fifo";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "not a regular file";
}

namespace {

std::string not_regular(const std::string& path, mode_t mode) {
    return path + " is " + file_kind_name(mode) + ", not a regular file";
}

} // namespace

FileKind regular_file_kind(const std::string& path, std::string* why) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int saved = errno;
        if (saved == ENOENT || saved == ENOTDIR) return FileKind::Missing;
        if (why) *why = path + ": " + std::strerror(saved);
        errno = saved;
        return FileKind::Error;
    }
    if (S_ISREG(st.st_mode)) return FileKind::Regular;
    if (why) *why = not_regular(path, st.st_mode);
    return FileKind::Other;
}

int open_regular_for_read(const std::string& path, std::string* why) {
    switch (regular_file_kind(path, why)) {
    case FileKind::Regular:
        break;
    case FileKind::Missing:
        if (why) *why = path + ": " + std::strerror(ENOENT);
        errno = ENOENT;
        return -1;
    case FileKind::Other:
        errno = EINVAL;
        return -1;
    case FileKind::Error:
        return -1;
    }
    // The file may be swapped for a fifo between the check and the open: O_NONBLOCK keeps the
    // open from waiting for a writer, and the descriptor is checked once more.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int saved = errno;
        if (why) *why = path + ": " + std::strerror(saved);
        errno = saved;
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (why) *why = not_regular(path, st.st_mode);
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

std::FILE* fopen_regular(const std::string& path, std::string* why) {
    const int fd = open_regular_for_read(path, why);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        const int saved = errno;
        ::close(fd);
        if (why) *why = path + ": " + std::strerror(saved);
        errno = saved;
    }
    return f;
}

} // namespace platform
