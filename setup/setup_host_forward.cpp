#include "setup/setup_host.h"

// No product executable is ever built beside this one yet, so there is nothing to hand over
// to and nothing to relaunch: both return and the caller goes on (or fails) by itself.
extern "C" void psx_game_codegen_forward_if_built(int argc, char** argv) {
    (void)argc;
    (void)argv;
}

extern "C" void psx_game_codegen_relaunch_or_exit(const char* disc_path) {
    (void)disc_path;
}
