// The launcher's binding stores over a file of any bytes and any sequence of changes: the gamepad
// profiles of input.ini, the keyboard bindings of keybinds.ini and the key writer of config.ini.
// Beyond the sanitizers each store must keep what it cannot hold and write only what it reads
// back: a reload after the changes gives what the store held, no pad's section of the original
// file is lost unless that pad was deleted, and a key written to config.ini reads back.
//
// Input: one byte choosing the store, the file up to the first zero byte, then the changes, each
// a kind byte, two texts (a length byte and that many bytes) and three argument bytes.
#include "fuzz/fuzz_input.h"
#include "input/controller_map.h"
#include "input/ini_text.h"
#include "input/keybinds_text.h"
#include "setup/launcher_binds.h"
#include "setup/launcher_psx_keybinds.h"
#include "setup/launcher_psx_pad_binds.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Reader {
    const uint8_t* p;
    const uint8_t* end;
    bool more() const { return p < end; }
    uint8_t byte() { return p < end ? *p++ : 0; }
    std::string text(size_t max) {
        const size_t want = byte() % (max + 1);
        const size_t n = std::min<size_t>(want, size_t(end - p));
        std::string s(reinterpret_cast<const char*>(p), n);
        p += n;
        return s;
    }
};

struct Change {
    uint8_t kind;
    std::string a, b;
    uint8_t x, y, z;
};

std::vector<Change> read_changes(Reader& in) {
    std::vector<Change> changes;
    while (in.more() && changes.size() < 64) {
        Change c;
        c.kind = in.byte();
        c.a = in.text(48);
        c.b = in.text(80);
        c.x = in.byte();
        c.y = in.byte();
        c.z = in.byte();
        changes.push_back(std::move(c));
    }
    return changes;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "%s\n%s\n", what, detail.c_str());
    std::abort();
}

// --- input.ini ---

std::string pad_state(const char* path) {
    std::string out;
    const int count = lmk_psx_pad_binds_known_count(path);
    for (int i = 0; i < count; ++i) {
        char guid[64] = "", name[128] = "", label[64] = "";
        if (!lmk_psx_pad_binds_known_at(path, i, guid, sizeof guid, name, sizeof name)) break;
        out += std::string(guid) + "|" + name + "|" +
               (lmk_psx_pad_binds_name_is_custom(path, guid) ? "c" : "-") +
               std::to_string(lmk_psx_pad_binds_deadzone(path, guid));
        for (int input = 0; input < 24; ++input) {
            lmk_psx_pad_binds_label(path, guid, input, label, sizeof label);
            out += std::string(",") + label;
        }
        out += "\n";
    }
    return out;
}

// The same lines in another order are the same pads: slots are filled in file order.
std::string sorted_lines(const std::string& text) {
    std::multiset<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.insert(line);
    std::string out;
    for (const std::string& l : lines)
        out += l + "\n";
    return out;
}

// At most `max` bytes, not cutting a UTF-8 sequence.
std::string cut(std::string text, size_t max) {
    if (text.size() <= max) return text;
    size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    text.resize(n);
    return text;
}

// A pad as the store names it: the GUID text of a "[mapping.<guid>]" header line.
std::string pad_key(const std::string& text) {
    return ini_lower(trim_copy(cut(trim_copy(ini_strip_controls(text)), 39)));
}

// The pads of the file's "[mapping.<guid>]" sections, as the store reads the headers.
std::set<std::string> mapped_pads(const std::string& text) {
    std::set<std::string> pads;
    std::istringstream in(text);
    std::string raw;
    while (std::getline(in, raw)) {
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        if (raw.size() > 255) continue;
        const std::string line = trim_copy(raw);
        if (line.empty() || line[0] != '[') continue;
        const size_t close = line.find(']');
        const std::string name =
            ini_lower(cut(line.substr(1, close == std::string::npos ? close : close - 1), 95));
        if (name.rfind("mapping.", 0) != 0) continue;
        const std::string pad = pad_key(name.substr(8));
        if (!pad.empty()) pads.insert(pad);
    }
    return pads;
}

void fuzz_pad_store(const std::string& file, const std::vector<Change>& changes) {
    const std::string path =
        fuzz_write_file("input.ini", reinterpret_cast<const uint8_t*>(file.data()), file.size())
            .string();
    const char* p = path.c_str();
    lmk_psx_pad_binds_init(p);
    std::set<std::string> deleted;
    for (const Change& c : changes) {
        const char* guid = c.a.c_str();
        const char* name = c.b.c_str();
        switch (c.kind % 8) {
        case 0:
            lmk_psx_pad_binds_remember(p, guid, name, int32_t(c.x) - 20);
            break;
        case 1:
            lmk_psx_pad_binds_save_profile(p, guid, name, c.y & 1, int32_t(c.x) - 20);
            break;
        case 2:
            lmk_psx_pad_binds_rename(p, guid, name);
            break;
        case 3:
            deleted.insert(pad_key(c.a));
            lmk_psx_pad_binds_delete(p, guid);
            break;
        case 4:
            lmk_psx_pad_binds_set(p, guid, int32_t(c.x % 26) - 1, c.y % 3, int32_t(c.z % 40) - 2,
                                  (c.z & 0x80) ? -1 : 1);
            break;
        case 5:
            lmk_psx_pad_binds_reset(p, guid);
            break;
        case 6:
            lmk_psx_pad_binds_init(p);
            break;
        default: {
            char out[16];
            lmk_psx_pad_binds_label(p, guid, int32_t(c.x) - 2, out, c.y % sizeof out);
            lmk_psx_pad_binds_name(p, guid, out, c.z % sizeof out);
            break;
        }
        }
    }
    // Whatever the store holds now, written and read again, is what it held.
    lmk_psx_pad_binds_remember(p, "", "", -1); // no pad: writes nothing
    const std::string held = sorted_lines(pad_state(p));
    lmk_psx_pad_binds_init(p);
    const std::string reread = sorted_lines(pad_state(p));
    if (held != reread)
        fail("input.ini: a reload changed what the store held", held + "--\n" + reread);
    // Every pad the original file mapped is still mapped, unless it was deleted.
    const std::set<std::string> now = mapped_pads(read_file(path));
    for (const std::string& pad : mapped_pads(file))
        if (!now.count(pad) && !deleted.count(pad))
            fail("input.ini: a pad's section was lost", pad);
}

// --- keybinds.ini ---

void fuzz_key_store(const std::string& file, const std::vector<Change>& changes) {
    const std::string path =
        fuzz_write_file("keybinds.ini", reinterpret_cast<const uint8_t*>(file.data()), file.size())
            .string();
    const char* p = path.c_str();
    lmk_psx_binds_init(p);
    for (const Change& c : changes) {
        const int32_t player = int32_t(c.x % 7) - 1, input = int32_t(c.y % 26) - 1;
        switch (c.kind % 3) {
        case 0: {
            // Only keys with a name: the launcher binds what a key press gives.
            int32_t code = int32_t(c.z) | int32_t(c.kind & 0x10) << 4;
            if (keybinds_code_name(code) == "None") code = 0;
            lmk_psx_binds_set_slot(p, player, input, c.z & 3, uint32_t(code));
            break;
        }
        case 1:
            lmk_psx_binds_reset(p, player);
            break;
        default:
            lmk_psx_binds_init(p);
            break;
        }
    }
    // A player left with no key at all gets the defaults back on the next load.
    const auto bindings = [p] {
        std::string all;
        for (int player = 0; player < 5; ++player) {
            std::string one;
            bool any = false;
            for (int input = 0; input < 24; ++input) {
                any = any || lmk_psx_binds_get_slot(p, player, input, 0) != 0;
                for (int slot = 0; slot < 2; ++slot)
                    one += std::to_string(lmk_psx_binds_get_slot(p, player, input, slot)) + ",";
            }
            all += (any ? one : "(defaults)") + "\n";
        }
        return all;
    };
    const std::string held = bindings();
    if (!psx_kb_write_ini(p)) return; // nothing to compare against
    lmk_psx_binds_init(p);
    const std::string reread = bindings();
    if (held != reread) fail("keybinds.ini: a reload changed the bindings", held + "\n" + reread);
}

// --- config.ini ---

// A key or section name that an INI reader can find again as it was written.
bool plain_name(const std::string& s) {
    if (s.empty() || s != trim_copy(s) || s != ini_strip_controls(s)) return false;
    return s.find_first_of("[]=#;") == std::string::npos;
}

// The value of `key` in the first section named `section` (names ignoring case), from the first
// line holding it that is no comment; null when there is none.
bool read_back(const std::string& text, const std::string& section, const std::string& key,
               std::string* value) {
    std::istringstream in(text);
    std::string raw;
    bool inside = false, seen = false;
    while (std::getline(in, raw)) {
        const std::string line = trim_copy(raw);
        if (!line.empty() && line[0] == '[') {
            const size_t close = line.find(']');
            const bool match =
                ini_lower(line.substr(1, close == std::string::npos ? close : close - 1)) ==
                ini_lower(section);
            if (seen && !inside) continue;
            if (inside) return false;
            inside = match;
            seen = seen || match;
            continue;
        }
        if (!inside || line.empty() || line[0] == '#' || line[0] == ';') continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos || ini_lower(trim_copy(line.substr(0, eq))) != ini_lower(key))
            continue;
        *value = trim_copy(line.substr(eq + 1));
        return true;
    }
    return false;
}

void fuzz_config_ini(const std::string& file, const std::vector<Change>& changes) {
    const std::string path =
        fuzz_write_file("config.ini", reinterpret_cast<const uint8_t*>(file.data()), file.size())
            .string();
    for (const Change& c : changes) {
        std::vector<std::pair<std::string, std::string>> pairs;
        const size_t cut_at = std::min<size_t>(c.x % 24, c.a.size());
        const std::string section = c.a.substr(0, cut_at);
        pairs.emplace_back(c.a.substr(cut_at), c.b);
        if (c.y & 1) pairs.emplace_back(c.b.substr(0, c.z % 16), c.a);
        if (!launcher_ini_kv_write_many(path, section, pairs)) continue;
        if (!plain_name(section)) continue;
        const std::string text = read_file(path);
        // The last value given for a key is the one that stands.
        for (size_t i = pairs.size(); i-- > 0;) {
            const auto& [key, given] = pairs[i];
            bool later = false;
            for (size_t j = i + 1; j < pairs.size(); ++j)
                later = later || ini_lower(pairs[j].first) == ini_lower(key);
            if (later || !plain_name(key)) continue;
            std::string value;
            if (!read_back(text, section, key, &value))
                fail("config.ini: a key written is not there", section + " / " + key + "\n" + text);
            if (value != trim_copy(ini_strip_controls(given)))
                fail("config.ini: a key reads back another value",
                     section + " / " + key + " = " + value + "\n" + text);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t* end = data + size;
    const uint8_t* zero = std::find(data + 1, end, uint8_t(0));
    const std::string file(reinterpret_cast<const char*>(data + 1), size_t(zero - (data + 1)));
    Reader in{zero < end ? zero + 1 : end, end};
    const std::vector<Change> changes = read_changes(in);
    switch (data[0] % 3) {
    case 0:
        fuzz_pad_store(file, changes);
        break;
    case 1:
        fuzz_key_store(file, changes);
        break;
    default:
        fuzz_config_ini(file, changes);
        break;
    }
    return 0;
}
