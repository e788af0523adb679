// Committing a capture: written to a temporary file and hashed, kept once in the history folder,
// moved onto the capture file unless a newer capture got there first, and logged in the addendum
// when durable history is on.
#include "overlay/capture_state.h"
#include "overlay/capture_text.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// The bytes go to a new file and reach the disk before it is closed.
bool write_durable(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = write_all(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    if (!ok) ::unlink(path.c_str());
    return ok;
}

bool read_file(const std::string& path, std::string* out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    out->clear();
    char block[65536];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        out->append(block, size_t(n));
    }
    ::close(fd);
    return true;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Copies through a temporary beside the target, then renames it over the target.
bool copy_replacing(const std::string& bytes, const std::string& target, const std::string& tmp) {
    if (!write_durable(tmp, bytes)) return false;
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

std::string fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c < 0x20) {
            out += fmt("\\u%04X", c);
        } else {
            if (c == '\\' || c == '"') out += '\\';
            out += char(c);
        }
    }
    return out + "\"";
}

// The capture with every blank outside strings removed, for one line of the addendum.
std::string compact_json(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            out += c;
            if (c == '\\' && i + 1 < text.size()) {
                out += text[++i];
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
            out += c;
        } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
            out += c;
        }
    }
    return out;
}

// The history name for this hash: a free name, or the one already holding these bytes.
std::string history_name(const std::string& dir, uint64_t hash, const std::string& bytes,
                         bool* present) {
    std::string content;
    for (unsigned suffix = 0;; ++suffix) {
        const std::string name =
            suffix == 0 ? fmt("%s/%016llX.json", dir.c_str(), (unsigned long long)hash)
                        : fmt("%s/%016llX-%u.json", dir.c_str(), (unsigned long long)hash, suffix);
        if (!exists(name)) {
            *present = false;
            return name;
        }
        if (read_file(name, &content) && content == bytes) {
            *present = true;
            return name;
        }
    }
}

// FNV-1a 64 from the capture format's own starting value (not the usual offset basis): history
// names and the addendum's hashes depend on it.
uint64_t capture_fnv64(const std::string& bytes) {
    uint64_t hash = 0x14650FB0739D0383ull;
    for (unsigned char b : bytes) {
        hash ^= b;
        hash *= 0x100000001B3ull;
    }
    return hash;
}

bool append_addendum(const std::string& line) {
    const std::string& path = g_capture.addendum;
    std::string prefix;
    std::string old;
    if (read_file(path, &old) && !old.empty() && old.back() != '\n') prefix = "\n";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const std::string text = prefix + line;
    bool ok = write_all(fd, text.data(), text.size()) && ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    return ok;
}

} // namespace

extern "C" uint64_t write_and_commit_snapshot(uint32_t page_words, const uint32_t* pages,
                                              const uint32_t* dispatch_bitmap,
                                              const uint32_t* exec_bitmap, const uint8_t* ram_copy,
                                              const char* reason, uint64_t sequence) {
    if (page_words < CAPTURE_PAGE_WORDS || !pages || !dispatch_bitmap || !exec_bitmap || !ram_copy)
        return 0;
    std::string path;
    {
        std::lock_guard<std::mutex> lock(g_capture.commit_mutex);
        path = g_capture.path;
    }
    if (path.empty()) return 0;
    const unsigned long pid = (unsigned long)getpid();
    const std::string tmp = fmt("%s.%lu.%llu.tmp", path.c_str(), pid, (unsigned long long)sequence);
    if (!write_durable(tmp, capture_text(pages, dispatch_bitmap, exec_bitmap, ram_copy))) return 0;
    std::string bytes;
    const bool read_back = read_file(tmp, &bytes);
    const uint64_t hash = read_back ? capture_fnv64(bytes) : 0;
    if (hash == 0) {
        ::unlink(tmp.c_str());
        return 0;
    }

    bool history_ok = true, latest_ok = true;
    std::string history;
    {
        std::lock_guard<std::mutex> lock(g_capture.commit_mutex);
        const std::string dir = path + ".d";
        ::mkdir(dir.c_str(), 0755);
        bool present = false;
        history = history_name(dir, hash, bytes, &present);
        if (!present && !copy_replacing(bytes, history,
                                        fmt("%s.%lu.%llu.tmp", history.c_str(), pid,
                                            (unsigned long long)sequence))) {
            std::fprintf(stderr, "corvane: ERROR: additive capture history write failed: %s\n",
                         history.c_str());
            history_ok = false;
        }
        if (sequence < g_capture.latest_commit_seq) {
            ::unlink(tmp.c_str()); // a newer capture is already the latest
        } else if (::rename(tmp.c_str(), path.c_str()) == 0) {
            g_capture.latest_commit_seq = sequence;
        } else {
            ::unlink(tmp.c_str());
            std::fprintf(stderr, "corvane: ERROR: latest capture write failed: %s\n", path.c_str());
            latest_ok = false;
        }
    }
    // A capture that is not on the capture path has no hash to report: the file there, if
    // any, is an older capture, and a compile started from this hash would read that one.
    if (!history_ok || !latest_ok) return 0;
    std::lock_guard<std::mutex> history_lock(g_capture.history_mutex);
    if (!g_capture.history_enabled) return hash;
    if (g_capture.history_written && g_capture.history_last_sig == hash) return hash;

    const unsigned seq = ++g_capture.history_sequence;
    const char* why = reason && *reason ? reason : "snapshot";
    const std::string head =
        fmt("{\"game\":\"%s\",\"session\":\"%s\",\"sequence\":%u,\"reason\":\"%s\","
            "\"fnv64\":\"%016llX\",",
            g_capture.game_id, g_capture.session, seq, why, (unsigned long long)hash);
    std::string line;
    bool persisted = false;
    if (g_capture.persist_dir[0]) {
        const std::string persisted_name =
            fmt("%s/%s_%s_%04u_%016llX.json", g_capture.persist_dir, g_capture.game_id,
                g_capture.session, seq, (unsigned long long)hash);
        persisted = copy_replacing(bytes, persisted_name,
                                   fmt("%s.tmp-p%d", persisted_name.c_str(), int(getpid())));
        if (persisted) {
            line = "{\"schema\":\"corvane overlay capture addendum v2\"," + head.substr(1) +
                   "\"snapshot\":" + json_string(persisted_name) + "}\n";
        } else {
            std::fprintf(stderr, "corvane: failed to persist overlay capture snapshot %s\n",
                         persisted_name.c_str());
        }
    }
    if (line.empty())
        line = "{\"schema\":\"corvane overlay capture addendum v1\"," + head.substr(1) +
               "\"captures\":" + compact_json(bytes) + "}\n";
    if (append_addendum(line)) {
        // After a failed persist copy the next identical capture is logged again.
        if (persisted || !g_capture.persist_dir[0]) {
            g_capture.history_last_sig = hash;
            g_capture.history_written = true;
        }
    } else {
        std::fprintf(stderr, "corvane: failed to append overlay capture history %s\n",
                     g_capture.addendum);
    }
    return hash;
}
