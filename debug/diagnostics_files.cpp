/*
 * Builds the path for a diagnostic file from a settable folder and a checked plain name, making
 * the folder on the way.
 */
#include "debug/diagnostics_files.h"

#include "platform/exe_path.h"
#include "platform/plain_file_name.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

std::string s_dir;

std::string folder() {
    return s_dir.empty() ? platform::executable_dir() + "/diagnostics" : s_dir;
}

} // namespace

extern "C" void debug_diagnostics_set_dir(const char* dir) {
    s_dir = dir ? dir : "";
}

extern "C" int debug_diagnostics_file_path(const char* name, char* out, int size) {
    if (!platform::is_plain_file_name(name) || !out || size <= 0) return 0;
    const std::string dir = folder();
    const int n = std::snprintf(out, size_t(size), "%s/%s", dir.c_str(), name);
    // snprintf returns the length without the terminator, so n equal to size is already too long;
    // out is then emptied.
    if (n < 0 || n >= size) {
        out[0] = 0;
        return 0;
    }
    std::error_code ec;
    std::filesystem::create_directories(dir, ec); // a failure shows when the file is opened
    return 1;
}
