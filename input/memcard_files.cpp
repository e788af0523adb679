// The two memory cards as 128 KiB images bound to raw image files. Every rewrite goes to a unique
// sibling temporary that is then renamed over the card file (over a symbolic link's target, the
// link kept), so a crash never leaves a torn card. A card file that exists is never replaced by
// a blank card, and a file of another size is never taken for a card, so never cut to one.
// Frame writes reach the file from the card writer thread (memcard_flush_later); the emulation
// thread only copies the frame in. One lock orders the file writes, another guards the images'
// changes against the writer's copy.
#include "input/memcard.h"

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/util/log.h"
#include "input/card_folder_lock.h"
#include "platform/atomic_file.h"
#include "platform/regular_file.h"

namespace {

struct MemcardSlot {
    uint8_t image[MEMCARD_SIZE];
    char path[MEMCARD_PATH_MAX];
    int32_t present;
    uint64_t changes;   // counts every change of the image
    uint64_t saved;     // the change count the file holds
    int32_t locked_out; // another instance writes the card's folder: changes stay in memory
    char in_memory[MEMCARD_PATH_MAX + 128]; // why, as told; empty when not locked out
    int32_t failing;                      // the last write failed; told once until a write succeeds
    char left_out[MEMCARD_PATH_MAX + 96]; // why the file is not used; empty when it is
};

MemcardSlot cards[2];

// Held across a whole file write, whichever thread writes; taken before state_mutex.
std::mutex& io_mutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}
// Guards the images' changes and the change counts.
std::mutex& state_mutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}

bool fits(const std::string& path) {
    return path.size() < MEMCARD_PATH_MAX;
}

void set_path(int s, const std::string& path) {
    std::memcpy(cards[s].path, path.c_str(), path.size() + 1);
}

std::string default_path(const char* dir, int s) {
    return std::string(dir) + "/card" + std::to_string(s + 1) + ".mcd";
}

// Reads up to `size` bytes; the count read, -1 when the file cannot be opened, -3 when it is
// no regular file (`why` names it; never opened, so a fifo cannot hold the start).
long read_up_to(const char* path, uint8_t* out, size_t size, int* open_errno,
                std::string* why = nullptr) {
    std::string not_regular;
    const int fd = platform::open_regular_for_read(path, &not_regular);
    if (fd < 0) {
        if (open_errno) *open_errno = errno;
        if (errno != EINVAL) return -1;
        if (why) *why = not_regular;
        return -3;
    }
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, out + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (open_errno) *open_errno = errno;
            ::close(fd);
            return -2;
        }
        if (n == 0) break;
        got += size_t(n);
    }
    ::close(fd);
    return long(got);
}

// Reads a card file that must be exactly one card long: 1 when `out` holds it; 0 when the file
// is of another size (`size` says which); -1 when it cannot be opened, -2 when it cannot be read
// (`err` says why); -3 when it is a fifo, a device or anything but a regular file (`why`).
int read_card_file(const char* path, uint8_t* out, long long* size, int* err,
                   std::string* why = nullptr) {
    struct stat st {};
    if (::stat(path, &st) != 0) {
        *err = errno;
        return -1;
    }
    if (S_ISREG(st.st_mode) && st.st_size != MEMCARD_SIZE) {
        *size = (long long)st.st_size;
        return 0;
    }
    const long got = read_up_to(path, out, MEMCARD_SIZE, err, why);
    if (got < 0) return int(got);
    if (got != MEMCARD_SIZE) {
        *size = got;
        return 0;
    }
    return 1;
}

// A card that is a symbolic link is written through the link.
bool write_card_file(const std::string& path, const uint8_t* image, std::string* why) {
    return platform::write_file_atomic_through(path, image, MEMCARD_SIZE, why);
}

// Creates a card file that must not exist yet: written whole to a unique temporary, then linked
// to the name, which fails if a file appeared there meanwhile.
bool create_exclusive(const std::string& path, const uint8_t* image, std::string* why, int* err) {
    std::string tmp;
    const int fd = platform::open_temp_beside(path, &tmp);
    if (fd < 0) {
        *err = errno;
        *why = std::string("cannot create ") + tmp + ": " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    bool ok = true;
    while (done < MEMCARD_SIZE) {
        const ssize_t n = ::write(fd, image + done, MEMCARD_SIZE - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += size_t(n);
    }
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && ::link(tmp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        *err = errno;
        *why = std::string("cannot write ") + path + ": " + std::strerror(errno);
    }
    ::unlink(tmp.c_str());
    return ok;
}

bool is_link(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A folder another instance holds: the card works from memory and its file is left alone.
void take_folder(int s) {
    MemcardSlot& c = cards[s];
    c.locked_out = card_folder_lock_take(c.path) ? 0 : 1;
    c.in_memory[0] = '\0';
    if (!c.locked_out) return;
    const std::string why = std::string("the folder of ") + c.path +
                            " is in use by another instance; this one keeps the card's saves in "
                            "memory and does not write them";
    std::snprintf(c.in_memory, sizeof c.in_memory, "%s", why.c_str());
    psx_log_warn("memory card %d: %s\n", s + 1, c.in_memory);
}

// A card write killed half way leaves its temporary beside the file written (a link's target);
// this instance holds the folder, and one untouched for a minute is no running writer's.
void remove_stale_temporaries(int s) {
    const MemcardSlot& c = cards[s];
    std::string target, why;
    if (c.locked_out || !platform::write_target(c.path, &target, &why)) return;
    const int removed = platform::remove_stale_temporaries_of(target, std::chrono::minutes(1));
    if (removed > 0)
        psx_log_warn("memory card %d: removed %d unfinished write%s of %s\n", s + 1, removed,
                     removed == 1 ? "" : "s", target.c_str());
}

// Told on standard error, and kept for the player's start-up notice.
__attribute__((format(printf, 2, 3))) void leave_out(int s, const char* fmt, ...) {
    MemcardSlot& c = cards[s];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(c.left_out, sizeof c.left_out, fmt, ap);
    va_end(ap);
    psx_log_warn("memory card %d: %s\n", s + 1, c.left_out);
}

void open_slot(int s, const std::string& path) {
    MemcardSlot& c = cards[s];
    if (!fits(path)) {
        leave_out(s, "path too long, card left out: %.64s...", path.c_str());
        return;
    }
    set_path(s, path);
    take_folder(s);
    remove_stale_temporaries(s);
    int err = 0;
    long long size = 0;
    std::string why;
    const int got = read_card_file(path.c_str(), c.image, &size, &err, &why);
    if (got == 1) {
        c.present = 1;
        return;
    }
    if (got == -3) {
        leave_out(s, "%s; card left out, file untouched", why.c_str());
        return;
    }
    if (got == 0) {
        leave_out(s, "%s is %lld bytes, not a %d-byte card image; card left out, file untouched",
                  path.c_str(), size, int(MEMCARD_SIZE));
        return;
    }
    if (got == -1 && err == ENOENT && is_link(path)) {
        leave_out(s, "%s is a link to a missing file; card left out", path.c_str());
        return;
    }
    if (got == -1 && err == ENOENT) {
        memcard_format(c.image);
        if (c.locked_out) {
            c.present = 1; // the instance holding the folder makes the file
            return;
        }
        std::string why;
        int create_errno = 0;
        if (create_exclusive(path, c.image, &why, &create_errno)) {
            c.present = 1;
        } else if (create_errno == EACCES || create_errno == EPERM || create_errno == EROFS) {
            // A folder that cannot be written is told to the player by the start-up on its own.
            psx_log_warn("memory card %d: %s; card left out\n", s + 1, why.c_str());
        } else {
            // A full disk: the player is told before playing, as for a file that is no card.
            leave_out(s, "%s; card left out", why.c_str());
        }
        return;
    }
    leave_out(s, "cannot read %s (%s); card left out, file untouched", path.c_str(),
              std::strerror(err));
}

bool slot_ok(uint32_t slot) {
    return slot <= 1;
}

// Writes the image's latest changes to the file; they count as saved only once the file was
// replaced. A failure is told once, and again only after a write has succeeded.
int write_slot(int s) {
    static uint8_t copy[MEMCARD_SIZE]; // under io_mutex
    std::lock_guard<std::mutex> io(io_mutex());
    std::string path;
    uint64_t taken = 0;
    {
        std::lock_guard<std::mutex> lock(state_mutex());
        const MemcardSlot& c = cards[s];
        if (c.changes == c.saved || !c.path[0]) return 0;
        if (c.locked_out) return -1;
        std::memcpy(copy, c.image, MEMCARD_SIZE);
        path = c.path;
        taken = c.changes;
    }
    std::string why;
    const bool ok = write_card_file(path, copy, &why);
    std::lock_guard<std::mutex> lock(state_mutex());
    MemcardSlot& c = cards[s];
    if (ok) {
        if (taken > c.saved) c.saved = taken;
        if (c.failing) psx_log_warn("memory card %d: saved to %s again\n", s + 1, path.c_str());
        c.failing = 0;
        return 0;
    }
    if (!c.failing)
        psx_log_warn("memory card %d: cannot save: %s; the card is kept in memory and saving is "
                     "tried again\n",
                     s + 1, why.c_str());
    c.failing = 1;
    return -1;
}

// Drops every binding: the images, the counts and the folder locks.
void reset_slots() {
    std::memset(cards, 0, sizeof cards);
    card_folder_lock_release_all();
}

// A directory frame's or the header's checksum: XOR of its first 127 bytes.
void seal_frame(uint8_t* frame) {
    uint8_t x = 0;
    for (int i = 0; i < MEMCARD_FRAME_SIZE - 1; ++i)
        x ^= frame[i];
    frame[MEMCARD_FRAME_SIZE - 1] = x;
}

} // namespace

extern "C" void memcard_format(uint8_t* image) {
    std::memset(image, 0, 64 * MEMCARD_FRAME_SIZE);
    std::memset(image + 64 * MEMCARD_FRAME_SIZE, 0xFF, MEMCARD_SIZE - 64 * MEMCARD_FRAME_SIZE);
    image[0] = 'M';
    image[1] = 'C';
    for (int f = 1; f <= MEMCARD_DIR_FRAMES; ++f) {
        uint8_t* d = image + f * MEMCARD_FRAME_SIZE;
        d[0] = 0xA0; // free block
        d[8] = d[9] = 0xFF;
    }
    for (int f = 16; f < 36; ++f) {
        uint8_t* d = image + f * MEMCARD_FRAME_SIZE;
        std::memset(d, 0xFF, 4); // no broken frame
        d[8] = d[9] = 0xFF;
    }
    for (int f = 0; f < 36; ++f)
        seal_frame(image + f * MEMCARD_FRAME_SIZE);
    std::memcpy(image + 63 * MEMCARD_FRAME_SIZE, image, MEMCARD_FRAME_SIZE);
}

extern "C" int memcard_format_file(const char* path) {
    if (!path || !*path) return -1;
    static uint8_t image[MEMCARD_SIZE];
    memcard_format(image);
    return platform::write_file_atomic(path, image, MEMCARD_SIZE) ? 0 : -1;
}

extern "C" void memcard_ensure_dir(const char* dir) {
    if (!dir || !*dir) return;
    std::string p(dir);
    if (p.size() >= MEMCARD_PATH_MAX) p.resize(MEMCARD_PATH_MAX - 1);
    while (p.size() > 1 && (p.back() == '/' || p.back() == '\\'))
        p.pop_back();
    for (char& ch : p)
        if (ch == '\\') ch = '/';
    for (size_t i = 1; i < p.size(); ++i) {
        if (p[i] != '/') continue;
        if (i == 2 && p[1] == ':') continue; // a drive letter's root
        ::mkdir(p.substr(0, i).c_str(), 0755);
    }
    ::mkdir(p.c_str(), 0755);
}

extern "C" void memcard_init_slots(const char* dir, const MemcardSlotPaths* paths) {
    std::lock_guard<std::mutex> io(io_mutex());
    std::lock_guard<std::mutex> lock(state_mutex());
    reset_slots();
    if (dir && *dir) memcard_ensure_dir(dir);
    for (int s = 0; s < 2; ++s) {
        if (paths && !paths->slot[s].enabled) continue;
        const char* given = paths ? paths->slot[s].path : nullptr;
        if (given && *given)
            open_slot(s, given);
        else if (dir && *dir)
            open_slot(s, default_path(dir, s));
    }
}

extern "C" void memcard_init(const char* dir) {
    memcard_init_slots(dir, nullptr);
}

extern "C" const char* memcard_left_out_reason(uint32_t slot) {
    return slot_ok(slot) ? cards[slot].left_out : "";
}

extern "C" const char* memcard_kept_in_memory_reason(uint32_t slot) {
    return slot_ok(slot) ? cards[slot].in_memory : "";
}

extern "C" uint64_t memcard_change_count(uint32_t slot) {
    if (!slot_ok(slot)) return 0;
    std::lock_guard<std::mutex> lock(state_mutex());
    return cards[slot].changes;
}

extern "C" int32_t memcard_is_present(uint32_t slot) {
    return slot_ok(slot) ? cards[slot].present : 0;
}

extern "C" int memcard_read_sector(uint32_t slot, uint32_t frame, uint8_t* out) {
    if (!slot_ok(slot) || frame >= MEMCARD_FRAMES || !cards[slot].present || !out) return -1;
    std::memcpy(out, cards[slot].image + frame * MEMCARD_FRAME_SIZE, MEMCARD_FRAME_SIZE);
    return 0;
}

extern "C" int memcard_write_sector(uint32_t slot, uint32_t frame, const uint8_t* in) {
    if (!slot_ok(slot) || frame >= MEMCARD_FRAMES || !cards[slot].present || !in) return -1;
    std::lock_guard<std::mutex> lock(state_mutex());
    std::memcpy(cards[slot].image + frame * MEMCARD_FRAME_SIZE, in, MEMCARD_FRAME_SIZE);
    cards[slot].changes++;
    return 0;
}

extern "C" int memcard_flush(uint32_t slot) {
    if (!slot_ok(slot)) return -1;
    return write_slot(int(slot));
}

extern "C" void memcard_flush_all(void) {
    memcard_flush(0);
    memcard_flush(1);
}

extern "C" void memcard_close_all(void) {
    memcard_flush_all();
    std::lock_guard<std::mutex> io(io_mutex());
    card_folder_lock_release_all();
}

extern "C" uint32_t memcard_unsaved_slots(void) {
    std::lock_guard<std::mutex> lock(state_mutex());
    uint32_t mask = 0;
    for (int s = 0; s < 2; ++s)
        if (cards[s].changes != cards[s].saved) mask |= 1u << s;
    return mask;
}

extern "C" uint32_t memcard_failing_slots(void) {
    std::lock_guard<std::mutex> lock(state_mutex());
    uint32_t mask = 0;
    for (int s = 0; s < 2; ++s) {
        const MemcardSlot& c = cards[s];
        if (c.failing || (c.locked_out && c.changes != c.saved)) mask |= 1u << s;
    }
    return mask;
}

extern "C" int memcard_summary_path(const char* path, MemcardSummary* out) {
    if (!out) return -1;
    std::memset(out, 0, sizeof *out);
    out->dir_frames = MEMCARD_DIR_FRAMES;
    if (!path || !*path) return 0;
    // The launcher asks from its own thread: a buffer of the call's own.
    std::vector<uint8_t> buf(MEMCARD_SIZE);
    const long got = read_up_to(path, buf.data(), MEMCARD_SIZE, nullptr);
    if (got == -1) return 0;
    out->exists = 1;
    out->bytes_read = got < 0 ? 0 : got;
    struct stat st {};
    const bool stated = ::stat(path, &st) == 0;
    const bool card_sized = !stated || st.st_size == MEMCARD_SIZE;
    if (got == MEMCARD_SIZE && card_sized && buf[0] == 'M' && buf[1] == 'C') {
        out->valid = 1;
        for (int n = 1; n <= MEMCARD_DIR_FRAMES; ++n) {
            const bool used = (buf[n * MEMCARD_FRAME_SIZE] & 0xF0) == 0x50;
            out->in_use[n - 1] = used ? 1 : 0;
            out->used_count += used;
        }
    }
    if (stated) out->mtime = int64_t(st.st_mtime);
    return 0;
}

extern "C" int memcard_debug_info(uint32_t slot, const char** path, uint8_t magic[2],
                                  int32_t* present, int32_t* dirty) {
    if (!slot_ok(slot)) return -1;
    const MemcardSlot& c = cards[slot];
    if (path) *path = c.path;
    if (magic) {
        magic[0] = c.image[0];
        magic[1] = c.image[1];
    }
    if (present) *present = c.present;
    if (dirty) *dirty = (memcard_unsaved_slots() >> slot) & 1;
    return 0;
}

extern "C" uint32_t memcard_debug_read_buffer(uint32_t slot, uint32_t offset, uint32_t len,
                                              uint8_t* dst) {
    if (!slot_ok(slot) || !cards[slot].present || offset >= MEMCARD_SIZE || len == 0 || !dst)
        return 0;
    const uint32_t n = len < MEMCARD_SIZE - offset ? len : MEMCARD_SIZE - offset;
    std::memcpy(dst, cards[slot].image + offset, n);
    return n;
}

extern "C" int memcard_export_raw(uint32_t slot, uint8_t* dst) {
    if (!slot_ok(slot) || !dst || !cards[slot].present) return -1;
    std::memcpy(dst, cards[slot].image, MEMCARD_SIZE);
    return 0;
}

extern "C" int memcard_import_raw(uint32_t slot, const uint8_t* src) {
    if (!slot_ok(slot) || !src || !cards[slot].path[0]) return -1;
    {
        std::lock_guard<std::mutex> lock(state_mutex());
        std::memcpy(cards[slot].image, src, MEMCARD_SIZE);
        cards[slot].present = 1;
        cards[slot].changes++;
    }
    return write_slot(int(slot));
}

extern "C" int memcard_rebind_dir(const char* dir) {
    if (!dir || !*dir) return -1;
    std::string target[2];
    static uint8_t existing[MEMCARD_SIZE];
    {
        std::lock_guard<std::mutex> io(io_mutex());
        // Check every slot first: nothing is written unless every slot can be.
        for (int s = 0; s < 2; ++s) {
            if (!cards[s].present && !cards[s].path[0]) continue;
            target[s] = default_path(dir, s);
            if (!fits(target[s])) {
                psx_log_warn("memory card %d: folder path too long, cards not moved\n", s + 1);
                return -1;
            }
            if (target[s] == cards[s].path) continue;
            int err = 0;
            long long size = 0;
            const int got = read_card_file(target[s].c_str(), existing, &size, &err);
            if (got == -1 && err == ENOENT && !is_link(target[s])) continue;
            if (got != 1 || std::memcmp(existing, cards[s].image, MEMCARD_SIZE) != 0) {
                psx_log_warn("memory card %d: %s already holds another card, cards not moved\n",
                             s + 1, target[s].c_str());
                return -1;
            }
        }
        memcard_ensure_dir(dir);
        const std::string probe = default_path(dir, 0);
        if (!card_folder_lock_take(probe)) {
            psx_log_warn("memory cards: %s is in use by another instance, cards not moved\n", dir);
            return -1;
        }
        std::lock_guard<std::mutex> lock(state_mutex());
        for (int s = 0; s < 2; ++s) {
            if (target[s].empty()) continue;
            set_path(s, target[s]);
            cards[s].locked_out = 0;
            cards[s].in_memory[0] = '\0';
            cards[s].changes++; // the new file must be written
        }
    }
    int rc = 0;
    for (int s = 0; s < 2; ++s)
        if (!target[s].empty() && write_slot(s) != 0) rc = -1;
    return rc;
}

extern "C" int memcard_rebind_paths(const char* path1, const char* path2) {
    const char* p[2] = {path1, path2};
    for (int s = 0; s < 2; ++s)
        if (p[s] && *p[s] && !fits(p[s])) {
            psx_log_warn("memory card %d: path too long, not rebound\n", s + 1);
            return -1;
        }
    std::lock_guard<std::mutex> io(io_mutex());
    std::lock_guard<std::mutex> lock(state_mutex());
    for (int s = 0; s < 2; ++s)
        if (p[s] && *p[s]) {
            set_path(s, p[s]);
            take_folder(s);
        }
    return 0;
}

extern "C" int memcard_reload_bound(void) {
    std::lock_guard<std::mutex> io(io_mutex());
    std::lock_guard<std::mutex> lock(state_mutex());
    for (int s = 0; s < 2; ++s) {
        MemcardSlot& c = cards[s];
        static uint8_t fresh[MEMCARD_SIZE];
        c.saved = c.changes;
        c.failing = 0;
        int err = 0;
        long long size = 0;
        const int got = c.path[0] ? read_card_file(c.path, fresh, &size, &err) : -1;
        c.present = got == 1 ? 1 : 0;
        if (c.present) std::memcpy(c.image, fresh, MEMCARD_SIZE);
    }
    return 0;
}
