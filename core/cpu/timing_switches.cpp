#include "core/cpu/timing_switches.h"

#include "config/env_switch.h"

extern "C" int psx_env_on_unless_zero(const char* name) {
    const char* v = psx_env_str(name);
    return !(v && v[0] == '0');
}
