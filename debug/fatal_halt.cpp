#include "debug/fatal_halt.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
const char* g_psx_fatal_reason = nullptr;
}

namespace {
std::atomic<bool> s_halted{false};
// The caller's text may live on its stack; the kept reason must outlive it.
char s_reason_copy[1024];
} // namespace

extern "C" void psx_fatal_halt(const char* reason) {
    if (!s_halted.exchange(true)) {
        std::snprintf(s_reason_copy, sizeof s_reason_copy, "%s", reason ? reason : "(fatal)");
        g_psx_fatal_reason = s_reason_copy;
    }
    std::fprintf(stderr, "FATAL: %s\n", g_psx_fatal_reason);
    std::fflush(stderr);
    std::exit(1);
}
