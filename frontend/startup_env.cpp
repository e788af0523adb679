#include "frontend/startup_env.h"

#include "config/env_switch.h"

#include <cstdlib>

bool startup_switch_on(const char* name) {
    const char* v = psx_env_live(name);
    return v && v[0] && v[0] != '0';
}
