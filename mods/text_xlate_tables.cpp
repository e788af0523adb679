// The translator's data side: the tables read from every ".toml" file of the translations
// folder, the choice of language, and the two start-up entry points.
#include "config/toml_text.h"
#include "config/env_switch.h"
#include "mods/dispatch_hooks.h"
#include "mods/mod_runtime_session.h"
#include "mods/text_xlate_state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace text_xlate {
namespace {

namespace fs = std::filesystem;

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The game's own text is Japanese: these languages show it untranslated.
bool language_applies(const std::string& lang) {
    return !lang.empty() && lang != "off" && lang != "jp";
}

// A key of the wrong type counts as absent.
bool get_string(const toml::value& t, const char* key, std::string* out) {
    if (!t.contains(key)) return false;
    const toml::value& v = t.at(key);
    if (!v.is_string()) return false;
    *out = v.as_string().str;
    return true;
}

bool get_integer(const toml::value& t, const char* key, int64_t* out) {
    if (!t.contains(key)) return false;
    const toml::value& v = t.at(key);
    if (!v.is_integer()) return false;
    *out = v.as_integer();
    return true;
}

// The language's own key, else "en"; a language key of another type gives no text at all.
std::string translation(const toml::value& t, const std::string& key, const char* fallback) {
    std::string text;
    if (t.contains(key)) {
        get_string(t, key.c_str(), &text);
        return text;
    }
    get_string(t, fallback, &text);
    return text;
}

uint32_t term_kind(const toml::value& t) {
    std::string term = "nul";
    get_string(t, "term", &term);
    if (term == "ffff" || term == "FFFF") return 2;
    if (term == "none") return 0;
    return 1;
}

// An array of the root, or null when absent or of another type.
const toml::array* root_array(const toml::value& root, const char* key) {
    if (!root.contains(key)) return nullptr;
    const toml::value& v = root.at(key);
    return v.is_array() ? &v.as_array() : nullptr;
}

struct Counts {
    size_t entries = 0, glyphs = 0, patches = 0, files = 0;
};

void read_entries(State& s, const toml::array& entries, Counts& n) {
    for (const toml::value& e : entries) {
        std::string hex;
        // contains() on an element that is not a table raises the library's type error.
        if (!e.contains("src_hex") || !get_string(e, "src_hex", &hex)) continue;
        const std::vector<uint8_t> src = hex_to_bytes(hex);
        if (src.empty()) continue;
        std::string text = translation(e, s.lang, "en");
        if (text.empty()) continue;
        const uint32_t term = term_kind(e);
        int64_t ram_addr = 0;
        if (get_integer(e, "ram_addr", &ram_addr) && uint32_t(ram_addr) != 0)
            s.msg_inplace.push_back(MsgInplace{uint32_t(ram_addr), src, text, term, false});
        const uint64_t h = source_hash(src.data(), src.size());
        std::vector<TableEntry>& slot = s.table[h];
        TableEntry entry{src, std::move(text), term};
        bool replaced = false;
        for (TableEntry& old : slot)
            if (old.src == src) {
                old = entry;
                replaced = true;
            }
        if (!replaced) slot.push_back(std::move(entry));
        ++n.entries;
    }
}

void read_glyph_labels(State& s, const toml::array& labels, Counts& n) {
    for (const toml::value& e : labels) {
        int64_t addr = 0;
        std::string hex;
        const bool has_addr = e.contains("addr") && get_integer(e, "addr", &addr);
        if (!has_addr || !get_string(e, "src_hex", &hex)) continue;
        std::vector<uint8_t> src = hex_to_bytes(hex);
        std::string text = translation(e, s.lang, "en");
        if (src.empty() || text.empty() || uint32_t(addr) == 0) continue;
        int64_t width = int64_t(src.size());
        get_integer(e, "width", &width);
        if (width <= 0 || width < int64_t(src.size()) || width > 0xFFFFFFFFll) continue;
        s.glyph_labels.push_back(
            GlyphLabel{uint32_t(addr), uint32_t(width), std::move(src), std::move(text), false});
        ++n.glyphs;
    }
}

void read_vram_patches(State& s, const toml::array& patches, Counts& n) {
    for (const toml::value& e : patches) {
        std::string src_hex, dst_hex;
        if (!e.contains("src_hex") || !get_string(e, "src_hex", &src_hex)) continue;
        int64_t x = -1, y = -1, w = 0, h = 0;
        get_integer(e, "x", &x);
        get_integer(e, "y", &y);
        get_integer(e, "w", &w);
        get_integer(e, "h", &h);
        if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > 1024 || y + h > 512) continue;
        const std::string key = s.lang + "_hex";
        if (e.contains(key))
            get_string(e, key.c_str(), &dst_hex);
        else
            get_string(e, "en_hex", &dst_hex);
        VramPatch p{int32_t(x),
                    int32_t(y),
                    int32_t(w),
                    int32_t(h),
                    hex_to_halfwords(src_hex),
                    hex_to_halfwords(dst_hex),
                    0};
        const size_t pixels = size_t(w) * size_t(h);
        if (p.src.size() != pixels || p.dst.size() != pixels) continue;
        s.vram_patches.push_back(std::move(p));
        ++n.patches;
    }
}

void read_msg_seps(State& s, const toml::array& seps) {
    for (const toml::value& e : seps) {
        int64_t addr = 0;
        if (e.contains("addr") && get_integer(e, "addr", &addr) && uint32_t(addr) != 0)
            s.msg_seps.push_back(NulSep{uint32_t(addr), false});
    }
}

void clear_tables_locked(State& s) {
    s.table.clear();
    s.glyph_labels.clear();
    s.vram_patches.clear();
    s.msg_inplace.clear();
    s.msg_seps.clear();
    s.glyph_pending = s.msg_inplace_pending = s.msg_sep_pending = s.vram_patch_n = 0;
    for (auto& [hash, captured] : s.inv)
        captured.xl = false;
}

// PSX_LANG, set and not empty, takes the place of any language given.
const char* lang_override() {
    const char* v = psx_env_live("PSX_LANG");
    return v && *v ? v : nullptr;
}

// Whether the table translates a captured string; the caller holds mtx.
bool captured_has_entry_locked(uint64_t hash, const CapturedString& c) {
    const auto it = state().table.find(hash);
    if (it == state().table.end()) return false;
    // Only the first bytes of a long string are kept: its length and those bytes decide.
    for (const TableEntry& e : it->second)
        if (e.src.size() == c.len && std::memcmp(e.src.data(), c.bytes, c.stored) == 0) return true;
    return false;
}

} // namespace

State& state() {
    static State s;
    return s;
}

void reset() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mtx);
    clear_tables_locked(s);
    s.inv.clear();
    s.lang = "en";
    s.dir.clear();
    s.capture_on = false;
    s.apply_armed = false;
    s.calls = 0;
    s.hits = 0;
    for (auto& r : s.scratch_ring)
        r = 0;
    s.scratch_pos = 0;
}

std::vector<uint8_t> hex_to_bytes(const std::string& text) {
    std::vector<uint8_t> out;
    if (text.size() < 2) return out;
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        const int hi = hex_digit(text[i]), lo = hex_digit(text[i + 1]);
        if (hi < 0 || lo < 0) return {};
        out.push_back(uint8_t(hi << 4 | lo));
    }
    return out;
}

std::vector<uint16_t> hex_to_halfwords(const std::string& text) {
    const std::vector<uint8_t> bytes = hex_to_bytes(text);
    if (bytes.size() % 2) return {};
    std::vector<uint16_t> out(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return out;
}

const TableEntry* find_entry_locked(uint64_t hash, const uint8_t* bytes, size_t n) {
    const auto it = state().table.find(hash);
    if (it == state().table.end()) return nullptr;
    for (const TableEntry& e : it->second)
        if (e.src.size() == n && std::memcmp(e.src.data(), bytes, n) == 0) return &e;
    return nullptr;
}

size_t table_sources_locked() {
    size_t n = 0;
    for (const auto& [hash, entries] : state().table)
        n += entries.size();
    return n;
}

void load_tables_locked() {
    State& s = state();
    clear_tables_locked(s);
    s.apply_armed = false;
    std::error_code ec;
    if (s.dir.empty() || !fs::is_directory(s.dir, ec)) return;
    const bool applies = language_applies(s.lang);
    Counts n;
    for (const fs::directory_entry& file : fs::directory_iterator(s.dir, ec)) {
        std::error_code fec;
        if (!file.is_regular_file(fec) || file.path().extension() != ".toml") continue;
        toml::value root;
        try {
            root = CorvaneV4::parse_toml_file(file.path(), file.path().string());
        } catch (const std::exception& e) {
            // An unreadable or broken file is skipped; the others still load. The library's
            // text spans several lines; its first names the fault.
            const std::string what = e.what(), name = file.path().string();
            const std::string first = what.substr(0, what.find('\n'));
            std::fprintf(stderr, "[xlate] %s%s; file skipped\n",
                         first.find(name) == std::string::npos ? (name + ": ").c_str() : "",
                         first.c_str());
            continue;
        }
        ++n.files;
        try {
            const toml::array* entries = root_array(root, "entry");
            if (!entries) continue;
            read_entries(s, *entries, n);
            if (!applies) continue;
            if (const toml::array* a = root_array(root, "glyph_label")) read_glyph_labels(s, *a, n);
            if (const toml::array* a = root_array(root, "vram_patch")) read_vram_patches(s, *a, n);
            if (const toml::array* a = root_array(root, "msg_sep")) read_msg_seps(s, *a);
        } catch (const toml::exception& e) {
            // The library's text spans several lines; its first names the fault.
            const std::string what = e.what();
            throw std::runtime_error(file.path().string() + ": " + what.substr(0, what.find('\n')));
        }
    }
    s.glyph_pending = int32_t(s.glyph_labels.size());
    s.msg_inplace_pending = int32_t(s.msg_inplace.size());
    s.msg_sep_pending = int32_t(s.msg_seps.size());
    s.vram_patch_n = int32_t(s.vram_patches.size());
    mod_layer_hooks_install();
    s.apply_armed =
        applies && (!s.table.empty() || !s.glyph_labels.empty() || !s.vram_patches.empty() ||
                    !s.msg_inplace.empty() || !s.msg_seps.empty());
    for (auto& [hash, captured] : s.inv)
        captured.xl = captured_has_entry_locked(hash, captured);
    std::fprintf(stderr,
                 "[xlate] loaded %zu entries + %zu glyph-labels + %zu vram-patches + %zu "
                 "msg-inplace from %zu file(s) in %s (lang=%s apply=%s)\n",
                 n.entries, n.glyphs, n.patches, s.msg_inplace.size(), n.files, s.dir.c_str(),
                 s.lang.c_str(), s.apply_armed ? "on" : "off");
}

bool load_tables_guarded_locked(std::string* error) {
    try {
        load_tables_locked();
        return true;
    } catch (const std::exception& e) {
        // Half a table must not be applied: translation stays off until a good load.
        clear_tables_locked(state());
        state().apply_armed = false;
        if (error) *error = e.what();
        std::fprintf(stderr, "[xlate] translation off: malformed table %s\n", e.what());
        return false;
    }
}

} // namespace text_xlate

using namespace text_xlate;

extern "C" void text_xlate_init(const char* base_folder, const char* default_language) {
    State& s = state();
    mod_layer_hooks_install();
    if (const char* forced = lang_override())
        s.lang = forced;
    else if (default_language && *default_language)
        s.lang = default_language;
    if (base_folder && *base_folder)
        s.dir = (std::filesystem::path(base_folder) / "translations").lexically_normal().string();
    s.capture_on = psx_switch_truth(psx_env_live("PSX_XLATE_CAPTURE"), s.capture_on) != 0;
    std::lock_guard<std::mutex> lock(s.mtx);
    // At start-up a malformed table is the project's fault and ends the start like any other.
    load_tables_locked();
}

extern "C" void text_xlate_set_language(const char* language) {
    State& s = state();
    const char* forced = lang_override();
    const std::string lang = forced ? forced : language ? language : "";
    std::lock_guard<std::mutex> lock(s.mtx);
    if (lang == s.lang) return;
    s.lang = lang;
    load_tables_guarded_locked(nullptr);
}
