#include "tests/config/crash_before_rename.h"

#include <csignal>
#include <dlfcn.h>

namespace {
bool s_die_before_rename = false;
}

void die_at_next_rename() {
    s_die_before_rename = true;
}

// Stands in for the C library's rename in this test program; forwards unless armed.
extern "C" int rename(const char* from, const char* to) noexcept {
    if (s_die_before_rename) std::raise(SIGKILL);
    using RenameFn = int (*)(const char*, const char*);
    static RenameFn next = reinterpret_cast<RenameFn>(dlsym(RTLD_NEXT, "rename"));
    return next(from, to);
}
