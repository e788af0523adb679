// Advisory folder locks for the card files: flock on a small file in the folder, kept open for as
// long as a card of the folder is bound. The kernel drops the lock when the process ends, however
// it ends, so a crashed instance never leaves a folder locked. A release removes the file while
// still holding it, so a clean exit leaves nothing in the player's folder; a taker therefore
// checks that the file it locked is still the one of that name.
#include "input/card_folder_lock.h"

#include "platform/warning_box_child.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

const char* const kCardFolderLockName = ".memcards.lock";

namespace {

struct HeldLock {
    std::string folder; // resolved, so two spellings of one folder are one lock
    int fd;
};

// A flock belongs to an open file description: a second open of the same file in this process
// would conflict with the first, so each folder is opened once.
std::vector<HeldLock>& held() {
    static std::vector<HeldLock>* locks = new std::vector<HeldLock>;
    return *locks;
}

std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool same_file(int fd, const std::string& path) {
    struct stat open_st {
    }, named_st{};
    return ::fstat(fd, &open_st) == 0 && ::stat(path.c_str(), &named_st) == 0 &&
           open_st.st_dev == named_st.st_dev && open_st.st_ino == named_st.st_ino;
}

} // namespace

bool card_folder_lock_take(const std::string& card_path) {
    const std::string folder = folder_of(card_path);
    char resolved[PATH_MAX];
    const std::string key = ::realpath(folder.c_str(), resolved) ? resolved : folder;
    for (const HeldLock& h : held())
        if (h.folder == key) return true;
    const std::string lock_path = key + "/" + kCardFolderLockName;
    for (;;) {
        const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) return true;
        int rc;
        do {
            rc = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            const bool taken = errno == EWOULDBLOCK;
            ::close(fd);
            return !taken;
        }
        if (!same_file(fd, lock_path)) {
            // Its holder removed it on the way out: the lock is on a fresh file of that name.
            ::close(fd);
            continue;
        }
        held().push_back({key, fd});
        warning_box_child_keep_out_fd(fd);
        return true;
    }
}

void card_folder_lock_release_all() {
    for (const HeldLock& h : held()) {
        ::unlink((h.folder + "/" + kCardFolderLockName).c_str());
        warning_box_child_forget_fd(h.fd);
        ::close(h.fd);
    }
    held().clear();
}
