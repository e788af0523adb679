/*
 * Keeps one relaunch path for the whole process in a fixed 512-byte store; an empty store means no
 * relaunch was asked for.
 */
#include "setup/launcher_relaunch.h"

#include "setup/launcher_text.h"

namespace {

struct RelaunchState {
    char exe[512];
};

RelaunchState s_relaunch;

} // namespace

extern "C" {

void launcher_relaunch_set(const char* path) {
    lm_copy_text(s_relaunch.exe, sizeof s_relaunch.exe, path);
}

int recomp_launcher_relaunch_exe(char* buf, size_t size) {
    if (buf == nullptr || size == 0 || s_relaunch.exe[0] == '\0') return 0;
    lm_copy_text(buf, size, s_relaunch.exe);
    return 1;
}

} // extern "C"
