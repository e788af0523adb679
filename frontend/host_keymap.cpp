#include "frontend/host_keymap.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr uint32_t kShift = 0x0003, kCtrl = 0x00C0, kAlt = 0x0300;
constexpr int kMaxBindings = 4;

struct Binding {
    uint32_t key, scan, mods;
};

struct Action {
    Binding bindings[kMaxBindings];
    int count;
};

Action s_actions[HOST_KEY_ACTION_COUNT];

const char* const kNames[HOST_KEY_ACTION_COUNT] = {
    "Fullscreen", "Turbo", "VolumeUp", "VolumeDown", "DisplayPerf", "Rewind", "SaveStateMenu",
    "SettingsMenu"};

bool iequals(const std::string& a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; i++)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool istarts(const std::string& s, size_t at, const char* prefix) {
    const size_t n = std::strlen(prefix);
    return s.size() - at >= n && iequals(s.substr(at, n), prefix);
}

std::string trim(const std::string& s) {
    const char* ws = " \t\r\n";
    const size_t a = s.find_first_not_of(ws);
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(ws) - a + 1);
}

void add_binding(Action& action, SDL_Keycode key, SDL_Scancode scan, uint32_t mods) {
    if (action.count < kMaxBindings)
        action.bindings[action.count++] = {uint32_t(key), uint32_t(scan), mods};
}

void add_key(Action& action, const std::string& text) {
    const std::string key = trim(text);
    if (key.empty() || iequals(key, "(unbound)") || iequals(key, "none")) return;
    uint32_t mods = 0;
    size_t at = 0;
    for (bool more = true; more;) {
        more = false;
        for (const auto& [prefix, mask] :
             {std::pair{"Shift+", kShift}, std::pair{"Ctrl+", kCtrl}, std::pair{"Alt+", kAlt}}) {
            if (istarts(key, at, prefix)) {
                mods |= mask;
                at += std::strlen(prefix);
                more = true;
            }
        }
    }
    const std::string name = key.substr(at);
    if (name.empty()) return;
    const SDL_Keycode code = SDL_GetKeyFromName(name.c_str());
    if (code == SDLK_UNKNOWN) {
        std::fprintf(stderr, "host_keymap: unknown key '%s'\n", name.c_str());
        return;
    }
    add_binding(action, code, SDL_GetScancodeFromName(name.c_str()), mods);
}

void read_file(const char* path) {
    std::FILE* f = std::fopen(path, "r");
    if (!f) return;
    char line[512];
    bool in_section = false;
    while (std::fgets(line, sizeof line, f)) {
        const char* p = line;
        while (*p == ' ' || *p == '\t')
            p++;
        if (*p == '\0' || *p == '\n' || *p == '\r' || *p == '#' || *p == ';') continue;
        const std::string text(p);
        if (text[0] == '[') {
            const size_t end = text.find(']');
            in_section =
                iequals(text.substr(1, end == std::string::npos ? text.npos : end - 1), "KeyMap");
            continue;
        }
        const size_t eq = text.find('=');
        if (!in_section || eq == std::string::npos) continue;
        const std::string name = trim(text.substr(0, eq));
        const std::string value = trim(text.substr(eq + 1)).substr(0, 255);
        for (int a = 0; a < HOST_KEY_ACTION_COUNT; a++) {
            if (!iequals(name, kNames[a])) continue;
            s_actions[a].count = 0; // the last line for an action wins
            size_t start = 0;
            for (;;) {
                const size_t comma = value.find(',', start);
                add_key(s_actions[a], value.substr(start, comma - start));
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
        }
    }
    std::fclose(f);
}

void apply_defaults(int a) {
    Action& action = s_actions[a];
    auto key = [&](SDL_Keycode code, SDL_Scancode scan, uint32_t mods) {
        add_binding(action, code, scan, mods);
    };
    switch (a) {
    case HOST_KEY_FULLSCREEN:
        key(SDLK_RETURN, SDL_SCANCODE_RETURN, kAlt);
        key(SDLK_f, SDL_SCANCODE_F, kCtrl);
        break;
    case HOST_KEY_TURBO:
        key(SDLK_TAB, SDL_SCANCODE_TAB, 0);
        break;
    case HOST_KEY_VOLUME_UP:
        key(SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, 0);
        break;
    case HOST_KEY_VOLUME_DOWN:
        key(SDLK_KP_MINUS, SDL_SCANCODE_KP_MINUS, 0);
        break;
    case HOST_KEY_DISPLAY_PERF:
        key(SDLK_f, SDL_SCANCODE_F, 0);
        break;
    case HOST_KEY_REWIND:
        key(SDLK_F8, SDL_SCANCODE_F8, 0);
        break;
    case HOST_KEY_SAVE_STATE_MENU:
        key(SDLK_F7, SDL_SCANCODE_F7, 0);
        break;
    case HOST_KEY_SETTINGS_MENU:
        key(SDLK_F1, SDL_SCANCODE_F1, 0);
        break;
    }
}

// The held groups of a modifier state, as a mask of whole groups.
uint32_t held_groups(uint16_t mods) {
    uint32_t held = 0;
    if (mods & kShift) held |= kShift;
    if (mods & kCtrl) held |= kCtrl;
    if (mods & kAlt) held |= kAlt;
    return held;
}

const char* spelled(char c) {
    switch (c) {
    case '\'':
    case '"':
        return "APOS";
    case '+':
        return "PLUS";
    case ',':
    case '<':
        return "COMMA";
    case '-':
    case '_':
        return "MINUS";
    case '.':
    case '>':
        return "DOT";
    case '/':
    case '?':
        return "SLASH";
    case ':':
    case ';':
        return "SEMI";
    case '=':
        return "EQUAL";
    case '[':
    case '{':
        return "LBRK";
    case '\\':
    case '|':
        return "BSLH";
    case ']':
    case '}':
        return "RBRK";
    case '`':
    case '~':
        return "GRAVE";
    default:
        return nullptr;
    }
}

} // namespace

int host_keymap_load(const char* path) {
    for (Action& a : s_actions)
        a.count = 0;
    if (path && path[0]) read_file(path);
    for (int a = 0; a < HOST_KEY_ACTION_COUNT; a++)
        if (s_actions[a].count == 0) apply_defaults(a);
    return 0;
}

bool host_keymap_match(int action, SDL_Keycode key, uint16_t mods) {
    if (action < 0 || action >= HOST_KEY_ACTION_COUNT) return false;
    const uint32_t held = held_groups(mods);
    const Action& a = s_actions[action];
    for (int i = 0; i < a.count; i++)
        if (a.bindings[i].key == uint32_t(key) && a.bindings[i].mods == held) return true;
    return false;
}

bool host_keymap_down(int action, const uint8_t* keys, uint16_t mods) {
    if (action < 0 || action >= HOST_KEY_ACTION_COUNT || !keys) return false;
    const uint32_t held = held_groups(mods);
    const Action& a = s_actions[action];
    for (int i = 0; i < a.count; i++) {
        const uint32_t scan = a.bindings[i].scan;
        if (scan >= 1 && scan <= 511 && keys[scan] && a.bindings[i].mods == held) return true;
    }
    return false;
}

const char* host_keymap_label(int action, char* buffer, size_t size) {
    if (!buffer || size == 0) return "";
    buffer[0] = '\0';
    if (action < 0 || action >= HOST_KEY_ACTION_COUNT) return buffer;
    const Action& a = s_actions[action];
    if (a.count == 0) {
        const char* fallback =
            action == HOST_KEY_SAVE_STATE_MENU ? "F7" : (action == HOST_KEY_REWIND ? "F8" : "");
        std::snprintf(buffer, size, "%s", fallback);
        return buffer;
    }
    const Binding& b = a.bindings[0];
    std::string text;
    if (b.mods & kCtrl) text += "Ctrl+";
    if (b.mods & kAlt) text += "Alt+";
    if (b.mods & kShift) text += "Shift+";
    const char* name = SDL_GetKeyName(SDL_Keycode(b.key));
    std::string key = (name && name[0]) ? name : "?";
    if (key.size() == 1)
        if (const char* word = spelled(key[0])) key = word;
    for (char& c : key) {
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (c < ' ' || c > 'Z') c = '?';
    }
    text += key;
    std::snprintf(buffer, size, "%s", text.c_str());
    return buffer;
}
