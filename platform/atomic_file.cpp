#include "platform/atomic_file.h"

#include "platform/regular_file.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::atomic<AtomicWriteHook> write_hook{nullptr};

void at_stage(AtomicWriteStage stage, const std::string& tmp) {
    if (const AtomicWriteHook hook = write_hook.load(std::memory_order_relaxed))
        hook(stage, tmp.c_str());
}

bool fail(std::string* error, const std::string& what, const std::string& path) {
    if (error) *error = what + " " + path + ": " + std::strerror(errno);
    return false;
}

bool write_all(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Appends the decimal digits of `v` at `out`; returns the end. Async-signal-safe.
char* put_decimal(char* out, unsigned long v) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n > 0)
        *out++ = digits[--n];
    return out;
}

} // namespace

void set_atomic_write_hook(AtomicWriteHook hook) {
    write_hook.store(hook, std::memory_order_relaxed);
}

int open_temp_beside(const std::string& path, std::string* tmp) {
    std::string name = path + ".XXXXXX.tmp";
    const int fd = ::mkostemps(name.data(), 4, O_CLOEXEC);
    if (fd < 0) {
        if (tmp) *tmp = path + ".XXXXXX.tmp";
        return -1;
    }
    // mkstemp makes the file private; a replaced file keeps the mode it had.
    struct stat st {};
    const mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    ::fchmod(fd, mode);
    if (tmp) *tmp = name;
    return fd;
}

int remove_stale_temporaries_of(const std::string& path, std::chrono::seconds age) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) return 0;
    const time_t newest = ::time(nullptr) - time_t(age.count());
    int removed = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name.size() != base.size() + 11 || name.compare(0, base.size(), base) != 0 ||
            name[base.size()] != '.' || name.compare(name.size() - 4, 4, ".tmp") != 0)
            continue;
        const std::string full = (slash == std::string::npos ? "" : folder) + name;
        struct stat st {};
        if (::lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_mtime > newest)
            continue;
        if (::unlink(full.c_str()) == 0) ++removed;
    }
    ::closedir(listing);
    return removed;
}

bool write_file_atomic(const std::string& path, const void* data, std::size_t size,
                       std::string* error) {
    // A rename would put a plain file in the place of a fifo, a device node or a link leading to
    // one; a folder would take the rename's refusal for a full disc.
    std::string why;
    if (regular_file_kind(path, &why) == FileKind::Other) {
        if (error) *error = why + "; left as it is";
        return false;
    }
    std::string tmp;
    const int fd = open_temp_beside(path, &tmp);
    if (fd < 0) return fail(error, "cannot create", tmp);
    at_stage(AtomicWriteStage::opened, tmp);
    if (!write_all(fd, data, size)) {
        const int saved = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        errno = saved;
        return fail(error, "cannot write", tmp);
    }
    at_stage(AtomicWriteStage::written, tmp);
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int saved = errno;
        ::unlink(tmp.c_str());
        errno = saved;
        return fail(error, "cannot flush", tmp);
    }
    at_stage(AtomicWriteStage::flushed, tmp);
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        const int saved = errno;
        ::unlink(tmp.c_str());
        errno = saved;
        return fail(error, "cannot replace", path);
    }
    at_stage(AtomicWriteStage::renamed, tmp);
    return true;
}

bool write_target(const std::string& path, std::string* target, std::string* why) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        *target = path;
        return true;
    }
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) {
        if (why)
            *why =
                path + " is a link to a file that cannot be reached (" + std::strerror(errno) + ")";
        return false;
    }
    *target = resolved;
    std::free(resolved);
    if (::stat(target->c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (why)
            *why = path + " is a link to " + *target + ", " + file_kind_name(st.st_mode) +
                   ", not a regular file; left as it is";
        return false;
    }
    return true;
}

bool write_file_atomic_through(const std::string& path, const void* data, std::size_t size,
                               std::string* error) {
    std::string target;
    if (!write_target(path, &target, error)) return false;
    return write_file_atomic(target, data, size, error);
}

bool write_file_atomic_raw(const char* path, const void* data, std::size_t size) {
    char tmp[1024];
    const std::size_t n = std::strlen(path);
    if (n == 0 || n + 32 > sizeof tmp) return false;
    std::memcpy(tmp, path, n);
    char* end = tmp + n;
    *end++ = '.';
    end = put_decimal(end, static_cast<unsigned long>(::getpid()));
    std::memcpy(end, ".tmp", 5);
    struct stat st {};
    if (::stat(path, &st) == 0 && !S_ISREG(st.st_mode)) return false; // see write_file_atomic
    // A leftover of an earlier process that had this id is ours to replace.
    int fd = ::open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST && ::unlink(tmp) == 0)
        fd = ::open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = write_all(fd, data, size);
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(tmp, path) == 0) return true;
    ::unlink(tmp);
    return false;
}

} // namespace platform
