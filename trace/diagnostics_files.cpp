/*
 * Builds the paths of debug files and of run reports. The named folder is held twice: as a string
 * for debug files, whose path may allocate and create folders, and as a fixed array behind an
 * atomic flag for reports, whose path is joined by bounded appends alone.
 */
#include "trace/diagnostics_files.h"

#include "platform/exe_path.h"
#include "platform/plain_file_name.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

std::string s_dir;
// A copy the crash handlers can read without allocating; published by the flag once whole.
char s_report_dir[4096];
std::atomic<bool> s_report_dir_set{false};

bool append(char* out, int size, int* at, const char* text) {
    for (; *text; ++text) {
        // One byte is kept for the terminator, so size 4 holds three characters. A failed append
        // leaves the text unterminated, and the caller must clear it.
        if (*at >= size - 1) return false;
        out[(*at)++] = *text;
    }
    out[*at] = 0;
    return true;
}

std::string folder() {
    return s_dir.empty() ? platform::executable_dir() + "/diagnostics" : s_dir;
}

} // namespace

extern "C" void debug_diagnostics_set_dir(const char* dir) {
    s_dir = dir ? dir : "";
    // The flag drops before the array changes and rises after its terminator, so a report path
    // begun in between uses the bare name.
    s_report_dir_set.store(false);
    if (s_dir.empty() || s_dir.size() >= sizeof s_report_dir) return;
    s_dir.copy(s_report_dir, s_dir.size());
    s_report_dir[s_dir.size()] = 0;
    s_report_dir_set.store(true);
}

extern "C" int debug_report_path(const char* name, char* out, int size) {
    if (!name || !out || size <= 0) return 0;
    int at = 0;
    out[0] = 0;
    const bool ok = !s_report_dir_set.load() ||
                    (append(out, size, &at, s_report_dir) && append(out, size, &at, "/"));
    if (ok && append(out, size, &at, name)) return 1;
    out[0] = 0;
    return 0;
}

extern "C" int debug_diagnostics_file_path(const char* name, char* out, int size) {
    if (!platform::is_plain_file_name(name) || !out || size <= 0) return 0;
    const std::string dir = folder();
    const int n = std::snprintf(out, size_t(size), "%s/%s", dir.c_str(), name);
    // snprintf returns the length it needed without the terminator, so n == size is already cut
    // short.
    if (n < 0 || n >= size) {
        out[0] = 0;
        return 0;
    }
    std::error_code ec;
    std::filesystem::create_directories(dir, ec); // a failure shows when the file is opened
    return 1;
}
