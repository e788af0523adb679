#include "config/game_options_store.h"

#include <fmt/format.h>

#include "config/quoted_text.h"
#include "platform/atomic_file.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kMaxOptions = 32;
constexpr int kPathChars = 1023;
constexpr int kNameChars = 31;
constexpr int kFormatVersion = 1;
constexpr uint32_t kPhysicalMask = 0x1FFFFFFF;

// Process-wide state; one set of options per run, touched only from the main thread.
int g_count = 0; // 0: disarmed
char g_path[kPathChars + 1];
uint32_t g_addr[kMaxOptions];
uint8_t g_size[kMaxOptions];
char g_name[kMaxOptions][kNameChars + 1];
int32_t g_vmin[kMaxOptions];
int32_t g_vmax[kMaxOptions];
bool g_have_file = false;
uint8_t g_loaded_valid[kMaxOptions];
uint32_t g_loaded[kMaxOptions];
bool g_dbg_fopen = false;
int g_dbg_matched = 0;
int g_dbg_rejected = 0;
bool g_dbg_ver_bad = false;

// The machine's bus, installed at start-up (the options sit below the machine and cannot name
// it), and a reader a test or tool puts in its place.
uint32_t (*s_guest_bus)(uint32_t) = nullptr;
uint32_t (*s_read_byte)(uint32_t) = nullptr;

uint32_t (*guest_reader())(uint32_t) {
    return s_read_byte ? s_read_byte : s_guest_bus;
}

void copy_cut(char* dst, const char* src, int max_chars) {
    std::snprintf(dst, static_cast<size_t>(max_chars) + 1, "%s", src);
}

uint32_t current_value(int i) {
    uint32_t (*read_byte)(uint32_t) = guest_reader();
    uint32_t value = 0;
    for (uint32_t b = 0; read_byte && b < g_size[i]; ++b)
        value |= (read_byte(g_addr[i] + b) & 0xFFu) << (8 * b);
    return value;
}

// A C integer literal saturated to 32 bits; text that is no number reads as 0.
int32_t parse_value(const char* text) {
    long long v = std::strtoll(text, nullptr, 0);
    if (v < INT32_MIN) return INT32_MIN;
    if (v > INT32_MAX) return INT32_MAX;
    return static_cast<int32_t>(v);
}

// Reads one line into `buf`. A line that does not fit is consumed to its end and reported
// through `overlong`, so its tail is never mistaken for a line of its own.
bool next_line(FILE* f, char (&buf)[256], bool& overlong) {
    overlong = false;
    if (!std::fgets(buf, sizeof buf, f)) return false;
    const size_t n = std::strlen(buf);
    if (n + 1 < sizeof buf || buf[n - 1] == '\n') return true;
    int c = std::fgetc(f);
    if (c == EOF || c == '\n') return true; // the line filled the buffer exactly
    overlong = true;
    while (c != EOF && c != '\n')
        c = std::fgetc(f);
    return true;
}

void read_options_file() {
    FILE* f = std::fopen(g_path, "r");
    if (!f) return; // no file yet: the normal first run
    g_dbg_fopen = true;
    int accepted = 0;
    char line[256];
    bool overlong = false;
    while (next_line(f, line, overlong)) {
        if (overlong || line[0] == '\n' || line[0] == '\r' || line[0] == '#') continue;
        char* eq = std::strchr(line, '=');
        if (!eq) continue;
        *eq = '\0';
        const int32_t value = parse_value(eq + 1);
        if (std::strcmp(line, "format_version") == 0) {
            if (value > kFormatVersion) {
                // A newer runtime wrote this file: serve nothing from it.
                g_dbg_ver_bad = true;
                std::fclose(f);
                return;
            }
            continue;
        }
        for (int i = 0; i < g_count; ++i) {
            if (std::strcmp(g_name[i], line) != 0) continue;
            if (value < g_vmin[i] || value > g_vmax[i]) {
                ++g_dbg_rejected;
            } else {
                g_loaded[i] = static_cast<uint32_t>(value);
                g_loaded_valid[i] = 1;
                ++accepted;
            }
            break;
        }
    }
    std::fclose(f);
    g_dbg_matched = accepted;
    g_have_file = accepted > 0;
}

// Appends to a caller's fixed buffer, cutting what does not fit and counting what was meant.
class JsonOut {
  public:
    JsonOut(char* out, int capacity) : out_(out), capacity_(capacity) {
        if (out_ && capacity_ > 0) out_[0] = '\0';
    }
    void add(const std::string& piece) {
        total_ += static_cast<int>(piece.size());
        if (!out_ || capacity_ <= 0) return;
        const int room = capacity_ - 1 - used_;
        const int n = room < static_cast<int>(piece.size()) ? room : static_cast<int>(piece.size());
        if (n > 0) {
            std::memcpy(out_ + used_, piece.data(), static_cast<size_t>(n));
            used_ += n;
        }
        out_[used_] = '\0';
    }
    bool has_room() const { return total_ < capacity_; }
    int total() const { return total_; }

  private:
    char* out_;
    int capacity_;
    int used_ = 0;
    int total_ = 0;
};

} // namespace

extern "C" {

void game_options_configure(const char* path, const uint32_t* addrs, const uint8_t* sizes,
                            const char* const* names, const int32_t* mins, const int32_t* maxs,
                            int count) {
    g_count = 0;
    g_have_file = false;
    g_dbg_fopen = false;
    g_dbg_matched = 0;
    g_dbg_rejected = 0;
    g_dbg_ver_bad = false;
    g_path[0] = '\0';
    if (!path || count <= 0) return;
    const int n = count < kMaxOptions ? count : kMaxOptions;
    copy_cut(g_path, path, kPathChars);
    for (int i = 0; i < n; ++i) {
        g_addr[i] = addrs[i];
        g_size[i] = sizes[i] == 2 ? 2 : 1;
        copy_cut(g_name[i], names[i] ? names[i] : "f", kNameChars);
        g_vmin[i] = mins ? mins[i] : INT32_MIN;
        g_vmax[i] = maxs ? maxs[i] : INT32_MAX;
        g_loaded_valid[i] = 0;
        g_loaded[i] = 0;
    }
    g_count = n;
    read_options_file();
}

uint32_t psx_game_option_store(uint32_t addr, uint32_t value) {
    if (!g_have_file) return value;
    for (int i = 0; i < g_count; ++i) {
        if ((g_addr[i] & kPhysicalMask) != (addr & kPhysicalMask)) continue;
        return g_loaded_valid[i] ? g_loaded[i] : value;
    }
    return value;
}

void game_options_save_now(void) {
    if (g_count == 0) return;
    // Without a guest to read, every value would read 0 and the saved options would be lost.
    if (!guest_reader()) {
        std::fprintf(stderr,
                     "corvane: game options not saved: no guest memory to read them from\n");
        return;
    }
    uint32_t values[kMaxOptions];
    bool any_set = false;
    for (int i = 0; i < g_count; ++i) {
        values[i] = current_value(i);
        any_set = any_set || values[i] != 0;
    }
    // A game that never set an option leaves no file behind.
    if (!any_set && !g_have_file) return;
    std::string text = "# Persistent game options (issue #5). Written by the runtime on exit.\n";
    text += fmt::format("format_version={}\n", kFormatVersion);
    for (int i = 0; i < g_count; ++i)
        text += fmt::format("{}={}\n", g_name[i], values[i]);
    platform::write_file_atomic(g_path, text); // an unwritable file is silently not written
}

int game_options_debug_json(char* out, int capacity) {
    std::string path = g_path;
    for (char& c : path)
        if (c == '\\') c = '/';
    JsonOut json(out, capacity);
    json.add(
        fmt::format("{{\"count\":{},\"have_file\":{},\"fopen\":{},\"matched\":{},\"rejected\":{},"
                    "\"version_rejected\":{},\"format_version\":{},\"path\":\"",
                    g_count, g_have_file ? 1 : 0, g_dbg_fopen ? 1 : 0, g_dbg_matched,
                    g_dbg_rejected, g_dbg_ver_bad ? 1 : 0, kFormatVersion));
    json.add(CorvaneV4::escape_quoted_text(path));
    json.add("\",\"fields\":[");
    for (int i = 0; i < g_count && json.has_room(); ++i) {
        json.add(fmt::format("{}{{\"name\":\"", i ? "," : ""));
        json.add(CorvaneV4::escape_quoted_text(g_name[i]));
        json.add(
            fmt::format("\",\"addr\":\"0x{:08X}\",\"size\":{},\"min\":{},\"max\":{},\"loaded\":{},"
                        "\"valid\":{},\"cur\":{}}}",
                        g_addr[i], g_size[i], g_vmin[i], g_vmax[i], g_loaded[i], g_loaded_valid[i],
                        current_value(i)));
    }
    if (json.has_room()) json.add("]}");
    return json.total();
}

void game_options_set_guest_reader(uint32_t (*read_byte)(uint32_t address)) {
    s_read_byte = read_byte;
}

void game_options_install_guest_bus(uint32_t (*read_byte)(uint32_t address)) {
    s_guest_bus = read_byte;
}

} // extern "C"
