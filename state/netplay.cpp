#include "state/netplay.h"

#include <cstring>

extern "C" int psx_netplay_active(void) {
    return 0;
}

extern "C" void psx_netplay_config_defaults(PsxNetplayConfig* config) {
    if (!config) return;
    std::memset(config, 0, sizeof *config);
    config->slot_count = 2;
    config->session_id = 1;
    std::strcpy(config->bind, "0.0.0.0:7777");
}

// No transport is built in, so the environment has nothing to configure yet.
extern "C" void psx_netplay_apply_env(PsxNetplayConfig* config) {
    (void)config;
}
