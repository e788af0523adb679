#include "frontend/startup_env.h"

#include "config/env_switch.h"

#include <cstdlib>

bool startup_switch_on(const char* name) {
    return psx_env_live_flag_or(name, 0) != 0;
}
