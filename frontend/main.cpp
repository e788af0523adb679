// Program entry: the session's start-up, then the machine (not assembled yet).
#include "core/util/log.h"
#include "frontend/startup_sequence.h"
#include "platform/exe_path.h"

#include <SDL.h>

#include <cstdio>

int main(int argc, char** argv) {
    psx_log_init();
    platform::set_argv0(argc > 0 ? argv[0] : nullptr);
    StartupState state;
    const int code = run_startup(argc, argv, state);
    if (code != kStartupContinue) return code;
    psx_log_warn("start-up done; no session can start yet: the machine is still being "
                 "assembled\n");
    SDL_Quit();
    return 1;
}
