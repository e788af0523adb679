// The launcher's input.ini store. The runtime reads "[controller]", "[mapping]" and the input
// keys of each "[mapping.<guid>]"; the pad list and the profile keys (deadzone, name,
// name_custom) are this store's alone.
#include "setup/launcher_psx_pad_binds.h"

#include "platform/host_gamepad.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "input/controller_map.h"
#include "input/ini_text.h"
#include "platform/atomic_file.h"

namespace {

constexpr int kInputs = 24;
constexpr int kProfiles = 16;
constexpr int kDefaultDeadzone = 10;
constexpr std::size_t kMaxLine = 255, kMaxGuid = 39, kMaxName = 63, kMaxSource = 47;

constexpr const char* kInputNames[kInputs] = {
    "up",    "down",    "left",    "right",    "triangle", "circle",  "cross",   "square",
    "l1",    "l2",      "r1",      "r2",       "l3",       "r3",      "start",   "select",
    "ls_up", "ls_down", "ls_left", "ls_right", "rs_up",    "rs_down", "rs_left", "rs_right"};
constexpr const char* kDefaults[kInputs] = {"dpup",
                                            "dpdown",
                                            "dpleft",
                                            "dpright",
                                            "y",
                                            "b",
                                            "a",
                                            "x",
                                            "leftshoulder",
                                            "lefttrigger",
                                            "rightshoulder",
                                            "righttrigger",
                                            "leftstick",
                                            "rightstick",
                                            "start",
                                            "back",
                                            "lefty-",
                                            "lefty+",
                                            "leftx-",
                                            "leftx+",
                                            "righty-",
                                            "righty+",
                                            "rightx-",
                                            "rightx+"};

using Sources = std::array<std::string, kInputs>;

struct Profile {
    std::string guid, name;
    bool name_custom = false;
    int deadzone = kDefaultDeadzone;
    Sources sources;
    bool in_use = false;
};

// A pad's lines the store has no slot for (all 16 in use, or a GUID it refuses): its
// "[mapping.<guid>]" section and its "[gamepads]" line as the file had them, written back as
// they were so that no player's mapping is lost, and taken in when a slot becomes free.
struct Unheld {
    std::string guid;
    std::vector<std::string> section; // header first
    std::string listed;               // the "[gamepads]" line, empty when none
};

struct Store {
    std::string path;
    bool loaded = false;
    Sources global;
    std::array<Profile, kProfiles> profiles;
    std::vector<Unheld> unheld;
};
Store s_store;

Sources default_sources() {
    Sources s;
    for (int i = 0; i < kInputs; ++i)
        s[i] = kDefaults[i];
    return s;
}

std::string store_path(const char* path) {
    return path && path[0] ? path : "input.ini";
}

// At most `max` bytes without cutting a UTF-8 sequence in two.
std::string cut(std::string text, std::size_t max) {
    if (text.size() <= max) return text;
    std::size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    text.resize(n);
    return text;
}

// What may stand in the file as a GUID or a name: no control character can start a new line,
// and no blank left at either end by the cut, which the reader would trim away.
std::string clean(const char* text, std::size_t max) {
    return trim_copy(cut(trim_copy(ini_strip_controls(text ? text : "")), max));
}
// A GUID is a section name ("[mapping.<guid>]") and a key ("<guid> = name"): one holding a
// bracket, an "=" or a comment sign would read back as another pad, so it is refused (empty).
std::string clean_guid(const char* guid) {
    const std::string g = ini_lower(clean(guid, kMaxGuid));
    return g.find_first_of("[]=;#") == std::string::npos ? g : "";
}
// The same for a change asked by the launcher, which hears why nothing was stored.
std::string guid_for_change(const char* guid) {
    const std::string g = clean_guid(guid);
    if (g.empty() && !clean(guid, kMaxGuid).empty())
        std::fprintf(stderr, "launcher: gamepad id \"%s\" cannot be stored in input.ini\n",
                     clean(guid, kMaxGuid).c_str());
    return g;
}

bool usable_name(const std::string& name) {
    return !name.empty() && name != "Gamepad";
}

Profile* find(const std::string& guid) {
    if (guid.empty()) return nullptr;
    for (Profile& p : s_store.profiles)
        if (p.in_use && p.guid == guid) return &p;
    return nullptr;
}

void adopt_unheld(Profile& p);

// A new profile starts from the defaults overlaid with the global mapping as it stands now, then
// takes the lines the file kept for that pad while no slot was free.
Profile* find_or_create(const std::string& guid) {
    if (Profile* p = find(guid)) return p;
    if (guid.empty()) return nullptr;
    for (Profile& p : s_store.profiles) {
        if (p.in_use) continue;
        p = Profile{};
        p.guid = guid;
        p.in_use = true;
        p.sources = default_sources();
        for (int i = 0; i < kInputs; ++i)
            if (!s_store.global[i].empty()) p.sources[i] = s_store.global[i];
        adopt_unheld(p);
        return &p;
    }
    return nullptr;
}

// The profile a launcher change goes to; when every slot is taken the change is named as not
// stored, so a player never assigns buttons that silently do nothing.
Profile* profile_for_change(const char* guid) {
    const std::string g = guid_for_change(guid);
    Profile* p = find_or_create(g);
    if (!p && !g.empty())
        std::fprintf(stderr,
                     "launcher: %s already holds the mappings of %d gamepads; the change for "
                     "gamepad %s is not stored (delete a gamepad's mapping to make room)\n",
                     s_store.path.c_str(), kProfiles, g.c_str());
    return p;
}

int input_index(const std::string& name) {
    for (int i = 0; i < kInputs; ++i)
        if (name == kInputNames[i]) return i;
    return -1;
}

// Only the first source of a list is kept; "none" and "disabled" unbind.
void parse_mapping_line(Sources& sources, const std::string& key, const std::string& value) {
    const int i = input_index(ini_lower(cut(key, 31)));
    if (i < 0) return;
    std::string v = cut(value, kMaxSource);
    v = ini_lower(trim_copy(v.substr(0, v.find(','))));
    if (v == "none" || v == "disabled") v.clear();
    sources[i] = v;
}

int leading_int(const std::string& text) {
    return static_cast<int>(std::clamp(std::strtol(text.c_str(), nullptr, 10), -100000L, 100000L));
}

bool owned_section(const std::string& lowered) {
    return lowered == "mapping" || lowered == "gamepads" || lowered.rfind("mapping.", 0) == 0;
}

std::vector<std::string> file_lines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::istringstream in(bytes);
    std::string raw;
    while (std::getline(in, raw)) {
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        lines.push_back(raw);
    }
    return lines;
}

std::string read_all(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream bytes;
    if (f) bytes << f.rdbuf();
    return bytes.str();
}

// Section name of a header line ("[Name] ..." gives "name"), empty when the line is no header.
std::string header_name(const std::string& trimmed) {
    if (trimmed.empty() || trimmed[0] != '[') return "";
    const std::size_t close = trimmed.find(']');
    return ini_lower(cut(trimmed.substr(1, close == std::string::npos ? close : close - 1), 95));
}

void profile_line(Profile& profile, const std::string& key, const std::string& value) {
    const std::string k = ini_lower(cut(key, 31));
    if (k == "deadzone")
        profile.deadzone = std::clamp(leading_int(value), 0, 100);
    else if (k == "name_custom")
        profile.name_custom = leading_int(value) != 0;
    else if (k == "name") {
        if (profile.name.empty()) profile.name = clean(value.c_str(), kMaxName);
    } else
        parse_mapping_line(profile.sources, key, value);
}

// A line as the reader takes it: false for one it skips, else the trimmed line.
bool content_line(const std::string& raw, std::string* line) {
    if (raw.size() > kMaxLine) return false;
    *line = trim_copy(raw);
    return !line->empty() && (*line)[0] != '#' && (*line)[0] != ';';
}

bool split_key(const std::string& line, std::string* key, std::string* value) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    *key = trim_copy(line.substr(0, eq));
    *value = trim_copy(line.substr(eq + 1));
    return true;
}

Unheld& unheld_for(const std::string& guid) {
    for (Unheld& u : s_store.unheld)
        if (!guid.empty() && u.guid == guid) return u;
    s_store.unheld.push_back(Unheld{guid, {}, ""});
    return s_store.unheld.back();
}

void adopt_unheld(Profile& p) {
    for (auto u = s_store.unheld.begin(); u != s_store.unheld.end(); ++u) {
        if (u->guid != p.guid) continue;
        std::string line, key, value;
        for (const std::string& raw : u->section)
            if (content_line(raw, &line) && line[0] != '[' && split_key(line, &key, &value))
                profile_line(p, key, value);
        if (content_line(u->listed, &line) && split_key(line, &key, &value))
            p.name = clean(value.c_str(), kMaxName);
        s_store.unheld.erase(u);
        return;
    }
}

void read_store(const std::string& bytes) {
    std::string section;
    Profile* profile = nullptr;
    Unheld* unheld = nullptr; // the section being kept as it is
    for (const std::string& raw : file_lines(bytes)) {
        const std::string header = trim_copy(raw);
        if (raw.size() <= kMaxLine && !header.empty() && header[0] == '[') {
            section = header_name(header);
            profile = nullptr;
            unheld = nullptr;
            if (section.rfind("mapping.", 0) == 0) {
                const std::string guid = clean_guid(section.c_str() + 8);
                profile = find_or_create(guid);
                if (!profile) {
                    unheld = &unheld_for(guid);
                    unheld->section.push_back(raw);
                }
            }
            continue;
        }
        if (unheld) {
            if (!header.empty()) unheld->section.push_back(raw);
            continue;
        }
        std::string line, key, value;
        if (!content_line(raw, &line) || !split_key(line, &key, &value)) continue;
        if (profile) {
            profile_line(*profile, key, value);
        } else if (section == "mapping") {
            parse_mapping_line(s_store.global, key, value);
        } else if (section == "gamepads") {
            const std::string guid = clean_guid(key.c_str());
            if (Profile* p = find_or_create(guid))
                p->name = clean(value.c_str(), kMaxName);
            else
                unheld_for(guid).listed = raw;
        }
    }
}

bool has_stick_lines(const std::string& bytes) {
    for (const std::string& raw : file_lines(bytes)) {
        const std::string line = trim_copy(raw);
        if (line.rfind("ls_", 0) == 0 || line.rfind("rs_", 0) == 0) return true;
    }
    return false;
}

void append_source_line(std::string& out, const char* name, const std::string& value) {
    char padded[16];
    std::snprintf(padded, sizeof padded, "%-9s", name);
    out += std::string(padded) + " = " + value + "\n";
}

std::string store_text(const std::string& existing) {
    std::string kept;
    bool in_owned = false;
    for (const std::string& raw : file_lines(existing)) {
        const std::string line = trim_copy(raw);
        if (line.empty()) continue;
        if (line[0] == '[') in_owned = owned_section(header_name(line));
        if (!in_owned) kept += raw + "\n";
    }
    std::string out = kept.empty() ? "; Corvane input mapping. PSX buttons are active when any "
                                     "listed\n"
                                     "; source is pressed. Per-device overrides live in "
                                     "[mapping.<guid>].\n"
                                     "; [gamepads] lists previously used pads (guid = display "
                                     "name).\n"
                                     "\n[controller]\nenabled = true\ndevice = 0\n"
                                     "deadzone = 3277\n\n"
                                   : kept + "\n";
    std::string list;
    for (const Profile& p : s_store.profiles)
        if (p.in_use && !p.name.empty()) list += p.guid + " = " + p.name + "\n";
    for (const Unheld& u : s_store.unheld)
        if (!u.listed.empty()) list += u.listed + "\n";
    if (!list.empty()) out += "[gamepads]\n" + list + "\n";
    out += "[mapping]\n";
    for (int i = 0; i < kInputs; ++i)
        append_source_line(out, kInputNames[i],
                           s_store.global[i].empty() ? "none" : s_store.global[i]);
    out += "\n";
    for (const Profile& p : s_store.profiles) {
        if (!p.in_use) continue;
        out += "[mapping." + p.guid + "]\n";
        append_source_line(out, "deadzone", std::to_string(std::clamp(p.deadzone, 0, 100)));
        append_source_line(out, "name_custom", p.name_custom ? "1" : "0");
        for (int i = 0; i < kInputs; ++i)
            append_source_line(out, kInputNames[i], p.sources[i].empty() ? "none" : p.sources[i]);
        out += "\n";
    }
    for (const Unheld& u : s_store.unheld) {
        if (u.section.empty()) continue;
        for (const std::string& raw : u.section)
            out += raw + "\n";
        out += "\n";
    }
    return out;
}

bool write_store() {
    return platform::write_file_atomic(s_store.path, store_text(read_all(s_store.path)));
}

void load(const std::string& path) {
    s_store.path = path;
    s_store.global = default_sources();
    for (Profile& p : s_store.profiles)
        p = Profile{};
    s_store.unheld.clear();
    const std::string bytes = read_all(path);
    read_store(bytes);
    if (!has_stick_lines(bytes)) write_store();
    s_store.loaded = true;
}

void ensure(const char* path) {
    const std::string p = store_path(path);
    if (!s_store.loaded || s_store.path != p) load(p);
}

void copy_out(const std::string& text, char* out, std::size_t size) {
    if (!out || size < 1) return;
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

std::string axis_name(int32_t index) {
    const char* name = host_gamepad_axis_name(index);
    return name ? name : "axis";
}

std::string button_name(int32_t index) {
    const char* name = host_gamepad_button_name(index);
    return name ? name : "";
}

} // namespace

extern "C" void lmk_psx_pad_binds_init(const char* path) {
    load(store_path(path));
}

extern "C" void lmk_psx_pad_binds_remember(const char* path, const char* guid, const char* name,
                                           int32_t deadzone) {
    ensure(path);
    Profile* p = profile_for_change(guid);
    if (!p) return;
    const std::string n = clean(name, kMaxName);
    if (usable_name(n) && (!p->name_custom || p->name.empty())) p->name = n;
    if (deadzone >= 0) p->deadzone = std::min(deadzone, 100);
    write_store();
}

extern "C" void lmk_psx_pad_binds_save_profile(const char* path, const char* guid, const char* name,
                                               bool name_custom, int32_t deadzone) {
    ensure(path);
    Profile* p = profile_for_change(guid);
    if (!p) return;
    const std::string n = clean(name, kMaxName);
    if (!n.empty()) p->name = n;
    p->name_custom = name_custom;
    p->deadzone = deadzone < 0 ? kDefaultDeadzone : std::min(deadzone, 100);
    write_store();
}

extern "C" void lmk_psx_pad_binds_rename(const char* path, const char* guid, const char* name) {
    ensure(path);
    const std::string n = clean(name, kMaxName);
    if (n.empty()) return;
    Profile* p = profile_for_change(guid);
    if (!p) return;
    p->name = n;
    p->name_custom = true;
    write_store();
}

extern "C" void lmk_psx_pad_binds_delete(const char* path, const char* guid) {
    ensure(path);
    Profile* p = find(clean_guid(guid));
    if (!p) return;
    *p = Profile{};
    // The freed slot takes the first pad the file kept without one, as a reload would.
    for (const Unheld& u : s_store.unheld)
        if (!u.guid.empty()) {
            const std::string kept = u.guid;
            find_or_create(kept);
            break;
        }
    write_store();
}

extern "C" void lmk_psx_pad_binds_set(const char* path, const char* guid, int32_t input,
                                      int32_t kind, int32_t index, int32_t direction) {
    ensure(path);
    if (input < 0 || input >= kInputs) return;
    Profile* p = profile_for_change(guid);
    if (!p) return;
    std::string& source = p->sources[input];
    source.clear();
    if (kind == 2)
        source = axis_name(index) + (direction < 0 ? "-" : "+");
    else if (kind == 1)
        source = button_name(index);
    write_store();
}

extern "C" void lmk_psx_pad_binds_reset(const char* path, const char* guid) {
    ensure(path);
    Profile* p = profile_for_change(guid);
    if (!p) return;
    p->sources = default_sources();
    write_store();
}

extern "C" void lmk_psx_pad_binds_label(const char* path, const char* guid, int32_t input,
                                        char* out, size_t size) {
    ensure(path);
    if (input < 0 || input >= kInputs) return copy_out("(unbound)", out, size);
    const Profile* p = find(clean_guid(guid));
    if (p && !p->sources[input].empty()) return copy_out(p->sources[input], out, size);
    if (!s_store.global[input].empty()) return copy_out(s_store.global[input], out, size);
    copy_out(kDefaults[input], out, size);
}

extern "C" int32_t lmk_psx_pad_binds_known_count(const char* path) {
    ensure(path);
    return static_cast<int32_t>(std::count_if(s_store.profiles.begin(), s_store.profiles.end(),
                                              [](const Profile& p) { return p.in_use; }));
}

extern "C" bool lmk_psx_pad_binds_known_at(const char* path, int32_t i, char* guid_out,
                                           size_t guid_size, char* name_out, size_t name_size) {
    ensure(path);
    if (i < 0) return false;
    for (const Profile& p : s_store.profiles) {
        if (!p.in_use || i-- > 0) continue;
        copy_out(p.guid, guid_out, guid_size);
        std::string shown = p.name;
        if (!usable_name(shown))
            shown = p.guid.size() < 8
                        ? "Controller"
                        : "Controller \xE2\x80\xA6" + p.guid.substr(p.guid.size() - 8);
        copy_out(shown, name_out, name_size);
        return true;
    }
    return false;
}

extern "C" void lmk_psx_pad_binds_name(const char* path, const char* guid, char* out, size_t size) {
    ensure(path);
    const Profile* p = find(clean_guid(guid));
    copy_out(p ? p->name : "", out, size);
}

extern "C" bool lmk_psx_pad_binds_name_is_custom(const char* path, const char* guid) {
    ensure(path);
    const Profile* p = find(clean_guid(guid));
    return p && p->name_custom;
}

extern "C" int32_t lmk_psx_pad_binds_deadzone(const char* path, const char* guid) {
    ensure(path);
    const Profile* p = find(clean_guid(guid));
    return p ? std::clamp(p->deadzone, 0, 100) : kDefaultDeadzone;
}
