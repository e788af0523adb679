#include "frontend/startup_env.h"

#include <cstdlib>

bool startup_switch_on(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] && v[0] != '0';
}
