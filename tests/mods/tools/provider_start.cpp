// The one thing the C check of the launcher's provider cannot reach from C: the runtime's start.
#include "mods/mod_runtime_session.h"

#include <cstdio>
#include <string>

extern "C" int provider_check_start(const char* mods_root, const char* game_id) {
    std::string error;
    if (CorvaneV4::mod_runtime_initialize(mods_root, game_id, 0x80010000u, "", error)) return 1;
    std::printf("start failed: %s\n", error.c_str());
    return 0;
}
