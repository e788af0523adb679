// The Game Boy binding store: player 1's eight keys as keyboard.<action>.0 lines of
// runtime_prefs.ini, the file's other lines kept when they are rewritten.
#include "input/controller_map.h"
#include "setup/launcher_binds_internal.h"
#include "setup/launcher_console_binds.h"
#include "platform/atomic_file.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Holds eight key codes in memory for one file path at a time. Getting, setting and resetting
// first pass through ensure, which loads the file when nothing is loaded yet or the path differs
// from the one held, so a caller needs no separate init. A change goes to memory first and is then
// merged into the file. Reads on a path already loaded answer from memory, so a later outside edit
// shows only after another init.
constexpr int kActions = 8;
constexpr const char* kGbActions[kActions] = {"up", "down", "left",  "right",
                                              "a",  "b",    "start", "select"};
constexpr uint32_t kGbDefaults[kActions] = {82, 81, 80, 79, 29, 27, 40, 42};

struct GbStore {
    std::string path;
    bool loaded = false;
    uint32_t keys[kActions];
};
GbStore s_gb;

std::string action_key(int a) {
    return std::string("keyboard.") + kGbActions[a] + ".0";
}

std::string action_line(int a) {
    const uint32_t code = s_gb.keys[a];
    // Code 0 stands for unbound: up at its default gives keyboard.up.0=key:82, and with code 0 it
    // gives keyboard.up.0=none.
    return action_key(a) + (code != 0 ? "=key:" + std::to_string(code) : "=none");
}

// The action a line sets, or -1.
int line_action(const std::string& text) {
    for (int a = 0; a < kActions; ++a) {
        const std::string key = action_key(a);
        if (text.compare(0, key.size(), key) != 0) continue;
        const std::string rest = trim_copy(text.substr(key.size()));
        // The '=' must follow the key directly or after blanks, so keyboard.a.01=key:4 is not
        // taken for action a.
        if (!rest.empty() && rest[0] == '=') return a;
    }
    return -1;
}

void read_file() {
    for (const std::string& raw : binds_read_lines(s_gb.path)) {
        const std::string text = trim_copy(raw);
        const int a = line_action(text);
        if (a < 0) continue;
        const std::string value = trim_copy(text.substr(text.find('=') + 1));
        if (value == "none") s_gb.keys[a] = 0;
        // A value of neither form leaves the code as it was. With repeated lines the last usable
        // one wins.
        if (value.rfind("key:", 0) == 0)
            s_gb.keys[a] = uint32_t(std::strtoul(value.c_str() + 4, nullptr, 10));
    }
}

void gb_write_prefs() {
    std::vector<std::string> lines = binds_read_lines(s_gb.path);
    bool written[kActions] = {};
    for (std::string& l : lines) {
        const int a = line_action(trim_copy(l));
        if (a < 0) continue;
        // Repeats are blanked because read_file lets the last line win, and a stale one would
        // override the new code.
        l = written[a] ? std::string() : action_line(a);
        written[a] = true;
    }
    // Actions the file did not hold go at its end.
    for (int a = 0; a < kActions; ++a)
        if (!written[a]) lines.push_back(action_line(a));
    std::string out;
    for (const std::string& l : lines)
        out += l + "\n";
    platform::write_file_atomic(s_gb.path, out);
}

void ensure(const char* path) {
    const std::string p = path && path[0] ? path : "runtime_prefs.ini";
    if (!s_gb.loaded || s_gb.path != p) lmk_gb_binds_init(p.c_str());
}

} // namespace

extern "C" void lmk_gb_binds_init(const char* path) {
    s_gb.path = path && path[0] ? path : "runtime_prefs.ini";
    // Defaults go in before the file is read, so actions it does not mention keep them.
    std::memcpy(s_gb.keys, kGbDefaults, sizeof kGbDefaults);
    s_gb.loaded = true;
    read_file();
}

extern "C" uint32_t lmk_gb_binds_get(const char* path, int action) {
    ensure(path);
    return action >= 0 && action < kActions ? s_gb.keys[action] : 0;
}

extern "C" void lmk_gb_binds_set(const char* path, int action, uint32_t code) {
    ensure(path);
    if (action < 0 || action >= kActions) return;
    s_gb.keys[action] = code;
    gb_write_prefs();
}

extern "C" void lmk_gb_binds_reset(const char* path) {
    ensure(path);
    std::memcpy(s_gb.keys, kGbDefaults, sizeof kGbDefaults);
    gb_write_prefs();
}
