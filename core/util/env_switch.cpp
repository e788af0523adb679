/*
 * Looks up environment switches by name and keeps the first answer in one mutex-guarded map, which
 * the flag and integer readers share through psx_env_str.
 */
#include "core/util/env_switch.h"

#include "platform/process_env.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

namespace {

struct CachedSwitch {
    bool set = false;
    std::string value;
};

std::mutex s_env_mutex;
// std::map nodes never move, so pointers into their strings stay valid until a reset.
std::map<std::string, CachedSwitch>& cache() {
    static std::map<std::string, CachedSwitch> s_cache;
    return s_cache;
}

} // namespace

extern "C" const char* psx_env_str(const char* name) {
    std::lock_guard<std::mutex> lock(s_env_mutex);
    // Only a newly inserted name reads the environment; an unset one is stored too, with set
    // false, so it is not looked up again.
    auto [it, inserted] = cache().try_emplace(name);
    if (inserted) {
        const char* v = platform::env_read(name);
        it->second.set = v != nullptr;
        if (v) it->second.value = v;
    }
    return it->second.set ? it->second.value.c_str() : nullptr;
}

extern "C" int psx_env_flag(const char* name) {
    const char* v = psx_env_str(name);
    // Just the exact text "0" is off: "00" and "false" count as on.
    return v && v[0] != '\0' && !(v[0] == '0' && v[1] == '\0');
}

extern "C" long long psx_env_int(const char* name, long long fallback) {
    const char* v = psx_env_str(name);
    if (!v || !*v) return fallback;
    char* end = nullptr;
    // Base 0 also takes a leading 0 as octal: "010" gives 8, while "12x" gives the fallback.
    long long n = std::strtoll(v, &end, 0);
    return (end && *end == '\0') ? n : fallback;
}

extern "C" const char* psx_env_live(const char* name) {
    return platform::env_read(name);
}

extern "C" void psx_env_reset_cache(void) {
    std::lock_guard<std::mutex> lock(s_env_mutex);
    cache().clear();
}
