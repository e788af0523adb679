#include "tests/config/crash_before_rename.h"

#include "tests/support/temp_dir.h"

#include <csignal>
#include <dlfcn.h>
#include <filesystem>

namespace {
bool s_die_before_rename = false;
}

void die_at_next_rename() {
    s_die_before_rename = true;
}

std::string interrupted_temporary(const std::string& path) {
    const std::filesystem::path target(path);
    const std::filesystem::path folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    const std::string prefix = target.filename().string() + ".";
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.size() == prefix.size() + 10 && name.rfind(prefix, 0) == 0 &&
            name.compare(name.size() - 4, 4, ".tmp") == 0)
            return read_file_bytes(e.path());
    }
    return {};
}

// Stands in for the C library's rename in this test program; forwards unless armed.
extern "C" int rename(const char* from, const char* to) noexcept {
    if (s_die_before_rename) std::raise(SIGKILL);
    using RenameFn = int (*)(const char*, const char*);
    static RenameFn next = reinterpret_cast<RenameFn>(dlsym(RTLD_NEXT, "rename"));
    return next(from, to);
}
