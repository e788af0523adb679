#include "config/env_switch.h"

#include "platform/process_env.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace {

struct SwitchEntry {
    const char* layer[PSX_SWITCH_LAYER_COUNT] = {}; // file and debug-server texts, or null
    bool pinned = false;                            // psx_env_str has fixed its value
    const char* pinned_value = nullptr;
    bool read = false;
};

// Every text a switch has held: std::set nodes never move, so the pointers the readers hand out
// stay valid while a layer changes under them (until a reset, which only tests make).
struct SwitchStore {
    std::mutex mutex;
    std::map<std::string, SwitchEntry> entries;
    std::set<std::string> texts;
};

SwitchStore& store() {
    static SwitchStore s_store;
    return s_store;
}

const char* kept(SwitchStore& s, const char* text) {
    return text ? s.texts.insert(text).first->c_str() : nullptr;
}

// The first layer that holds the switch, the environment read now.
PsxSwitchState current(SwitchStore& s, const char* name, const SwitchEntry& e) {
    if (e.layer[PSX_SWITCH_DEBUG_SERVER])
        return {e.layer[PSX_SWITCH_DEBUG_SERVER], PSX_SWITCH_DEBUG_SERVER, e.read};
    if (const char* v = platform::env_read(name))
        return {kept(s, v), PSX_SWITCH_ENVIRONMENT, e.read};
    for (PsxSwitchLayer layer : {PSX_SWITCH_GAME_FILE, PSX_SWITCH_USER_FILE})
        if (e.layer[layer]) return {e.layer[layer], layer, e.read};
    return {nullptr, PSX_SWITCH_DEFAULT, e.read};
}

// ASCII case-insensitive equality with a lower-case word.
bool same_word(const char* text, const char* word) {
    for (; *text && *word; ++text, ++word) {
        const char c = (*text >= 'A' && *text <= 'Z') ? char(*text - 'A' + 'a') : *text;
        if (c != *word) return false;
    }
    return *text == *word;
}

} // namespace

extern "C" const char* psx_env_str(const char* name) {
    SwitchStore& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    SwitchEntry& e = s.entries[name];
    if (!e.pinned) {
        e.pinned_value = current(s, name, e).value;
        e.pinned = true;
    }
    e.read = true;
    return e.pinned_value;
}

extern "C" int psx_switch_truth(const char* text, int unset) {
    if (!text || !*text) return unset ? 1 : 0;
    if (text[0] == '0') return 0;
    for (const char* word : {"off", "no", "false"})
        if (same_word(text, word)) return 0;
    return 1;
}

extern "C" int psx_env_flag(const char* name) {
    return psx_switch_truth(psx_env_str(name), 0);
}

extern "C" int psx_env_flag_or(const char* name, int unset) {
    return psx_switch_truth(psx_env_str(name), unset);
}

extern "C" int psx_env_live_flag_or(const char* name, int unset) {
    return psx_switch_truth(psx_env_live(name), unset);
}

extern "C" long long psx_env_int(const char* name, long long fallback) {
    const char* v = psx_env_str(name);
    if (!v || !*v) return fallback;
    char* end = nullptr;
    long long n = std::strtoll(v, &end, 0);
    return (end && *end == '\0') ? n : fallback;
}

extern "C" const char* psx_env_live(const char* name) {
    SwitchStore& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    SwitchEntry& e = s.entries[name];
    e.read = true;
    return current(s, name, e).value;
}

extern "C" int psx_switch_layer_set(const char* name, PsxSwitchLayer layer, const char* value) {
    SwitchStore& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    SwitchEntry& e = s.entries[name];
    if (layer > PSX_SWITCH_DEFAULT && layer < PSX_SWITCH_LAYER_COUNT &&
        layer != PSX_SWITCH_ENVIRONMENT)
        e.layer[layer] = kept(s, value);
    return e.read;
}

extern "C" PsxSwitchState psx_switch_state(const char* name) {
    SwitchStore& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    const auto it = s.entries.find(name);
    static const SwitchEntry kNever;
    return current(s, name, it == s.entries.end() ? kNever : it->second);
}

extern "C" void psx_env_reset_cache(void) {
    SwitchStore& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.entries.clear();
    s.texts.clear();
}
