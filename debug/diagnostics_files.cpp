#include "debug/diagnostics_files.h"

#include "platform/plain_file_name.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string s_dir;

} // namespace

extern "C" void debug_diagnostics_set_dir(const char* dir) {
    s_dir = dir ? dir : "";
}

extern "C" int debug_diagnostics_file_path(const char* name, char* out, int size) {
    if (!platform::is_plain_file_name(name) || !out || size <= 0) return 0;
    const int n = s_dir.empty() ? std::snprintf(out, size_t(size), "%s", name)
                                : std::snprintf(out, size_t(size), "%s/%s", s_dir.c_str(), name);
    if (n < 0 || n >= size) {
        out[0] = 0;
        return 0;
    }
    return 1;
}
