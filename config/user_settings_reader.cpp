#include "config/quoted_text.h"
#include "config/runtime_config.h"
#include "config/toml_text.h"
#include "config/toml_read.h"
#include "config/user_settings.h"

#include <toml.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <system_error>

namespace CorvaneV4 {
namespace {

// Every accessor answers "absent" for a key that is missing or holds another TOML type: the
// player's file is forgiving, one bad key never costs the others.
const toml::value* member(const toml::value& table, const char* key) {
    if (!table.is_table()) return nullptr;
    const auto& t = table.as_table();
    auto it = t.find(key);
    return it == t.end() ? nullptr : &it->second;
}

std::optional<bool> get_bool(const toml::value& table, const char* key) {
    const toml::value* v = member(table, key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->as_boolean();
}

std::optional<int64_t> get_int(const toml::value& table, const char* key) {
    const toml::value* v = member(table, key);
    if (!v || !v->is_integer()) return std::nullopt;
    return v->as_integer();
}

// Keys the file defines as 32-bit keep the low 32 bits, as a 32-bit read of the value would.
std::optional<int32_t> get_int32(const toml::value& table, const char* key) {
    auto v = get_int(table, key);
    if (!v) return std::nullopt;
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(*v)));
}

std::optional<std::string> get_string(const toml::value& table, const char* key) {
    const toml::value* v = member(table, key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->as_string().str;
}

std::optional<std::string> get_nonempty(const toml::value& table, const char* key) {
    auto v = get_string(table, key);
    if (!v || v->empty()) return std::nullopt;
    return v;
}

template <class T> void store(bool& flag, T& value, T accepted) {
    value = std::move(accepted);
    flag = true;
}

void read_ranged(const toml::value& table, const char* key, int64_t lo, int64_t hi, bool& flag,
                 int32_t& value) {
    auto v = get_int(table, key);
    if (v && *v >= lo && *v <= hi) store(flag, value, static_cast<int32_t>(*v));
}

// Index of `text` in `names`, or -1.
int name_index(const std::string& text, std::initializer_list<const char*> names) {
    int i = 0;
    for (const char* name : names) {
        if (text == name) return i;
        ++i;
    }
    return -1;
}

void read_path(const toml::value& table, const char* key, bool& flag,
               std::filesystem::path& value) {
    if (auto v = get_nonempty(table, key)) store(flag, value, std::filesystem::path(*v));
}

// The nearest candidate; a tie goes to the smaller one, because a larger candidate must be
// strictly nearer to win.
int32_t snap(int32_t value, std::initializer_list<int32_t> candidates) {
    int32_t best = *candidates.begin();
    int64_t best_distance = std::llabs(static_cast<int64_t>(value) - best);
    for (int32_t c : candidates) {
        int64_t d = std::llabs(static_cast<int64_t>(value) - c);
        if (d < best_distance) {
            best = c;
            best_distance = d;
        }
    }
    return best;
}

// A key whose value cannot be taken: one line for the player, the key keeps its default.
struct Ignored {
    const std::string& file;
    const char* table;
    std::vector<std::string>& lines;
    void note(const char* key, const toml::value& value, const std::string& why) const {
        const std::string text =
            value.is_string() ? quoted_text(value.as_string().str) : toml::format(value);
        lines.push_back(file + " [" + table + "] " + key + " = " + text + " ignored (" + why +
                        "); the default is used");
    }
};

void read_flag(const toml::value& table, const char* key, bool& flag, bool& value,
               const Ignored& ignored) {
    const toml::value* v = member(table, key);
    if (!v) return;
    if (v->is_boolean()) return store(flag, value, v->as_boolean());
    ignored.note(key, *v, "not true or false");
}

std::string names_list(std::initializer_list<const char*> names) {
    std::string out;
    for (const char* name : names)
        out += (out.empty() ? "" : ", ") + std::string(name);
    return out;
}

void read_ranged(const toml::value& table, const char* key, int64_t lo, int64_t hi, bool& flag,
                 int32_t& value, const Ignored& ignored) {
    const toml::value* v = member(table, key);
    if (!v) return;
    if (v->is_integer() && v->as_integer() >= lo && v->as_integer() <= hi)
        return store(flag, value, static_cast<int32_t>(v->as_integer()));
    ignored.note(key, *v,
                 (v->is_integer() ? "outside " : "not a whole number in ") + std::to_string(lo) +
                     ".." + std::to_string(hi));
}

void read_named(const toml::value& table, const char* key, std::initializer_list<const char*> names,
                bool& flag, int32_t& value, const Ignored& ignored) {
    const toml::value* v = member(table, key);
    if (!v) return;
    const int index = v->is_string() ? name_index(v->as_string().str, names) : -1;
    if (index >= 0) return store(flag, value, static_cast<int32_t>(index));
    ignored.note(key, *v, "not one of " + names_list(names));
}

void read_video(const toml::value& t, UserSettings& s, const Ignored& ignored) {
    read_named(t, "renderer", {"software", "opengl", "vulkan"}, s.has_renderer, s.renderer,
               ignored);
    read_ranged(t, "supersampling", 1, 4, s.has_supersampling, s.supersampling, ignored);
    read_ranged(t, "window_width", 640, 3840, s.has_window_width, s.window_width, ignored);
    read_flag(t, "antialiasing", s.has_antialiasing, s.antialiasing, ignored);
    read_named(t, "texture_filtering", {"nearest", "bilinear"}, s.has_texture_filtering,
               s.texture_filtering, ignored);
    read_named(t, "fmv_filter", {"nearest", "bilinear", "sharp", "bicubic"}, s.has_fmv_filter,
               s.fmv_filter, ignored);
    read_flag(t, "geometry_correction", s.has_geometry_correction, s.geometry_correction, ignored);
    read_flag(t, "perspective_texturing", s.has_perspective_texturing, s.perspective_texturing,
              ignored);
    read_named(t, "crt_filter", {"raw", "crt", "composite", "trinitron"}, s.has_crt_filter,
               s.crt_filter, ignored);
    read_flag(t, "auto_skip_fmv", s.has_auto_skip_fmv, s.auto_skip_fmv, ignored);
    read_flag(t, "turbo_loads", s.has_turbo_loads, s.turbo_loads, ignored);
    read_flag(t, "fast_boot", s.has_fast_boot, s.fast_boot, ignored);
    read_flag(t, "bios_hle", s.has_bios_hle, s.bios_hle, ignored);
    // Older launchers wrote a bool; anything outside the three modes means windowed.
    if (auto b = get_bool(t, "fullscreen")) {
        store(s.has_fullscreen, s.fullscreen, *b ? 1 : 0);
    } else if (auto n = get_int32(t, "fullscreen")) {
        store(s.has_fullscreen, s.fullscreen, (*n >= 0 && *n <= 2) ? *n : 0);
    }
    read_flag(t, "low_latency_input", s.has_low_latency_input, s.low_latency_input, ignored);
    if (auto v = get_string(t, "vsync")) {
        if (*v == "on" || *v == "vsync")
            store(s.has_vsync, s.vsync, 1);
        else if (*v == "off" || *v == "immediate")
            store(s.has_vsync, s.vsync, 0);
        else if (*v == "adaptive")
            store(s.has_vsync, s.vsync, -1);
    }
    read_flag(t, "frame_interpolation", s.has_frame_interpolation, s.frame_interpolation, ignored);
    if (auto n = get_int32(t, "frame_interpolation_fps"); n && (*n == 0 || *n >= 90))
        store(s.has_frame_interpolation_fps, s.frame_interpolation_fps, *n);
    if (auto v = get_string(t, "aspect_ratio")) {
        int32_t w = 0, h = 0;
        if (parse_aspect_ratio(*v, w, h)) {
            s.aspect_w = w;
            s.aspect_h = h;
            s.has_aspect_ratio = true;
        }
    }
    read_flag(t, "adaptive_view", s.has_adaptive_view, s.adaptive_view, ignored);
    if (auto n = get_int32(t, "rewind_depth"))
        store(s.has_rewind_depth, s.rewind_depth, snap(*n, {50, 100, 150, 200}));
    if (auto n = get_int32(t, "rewind_interval"))
        store(s.has_rewind_interval, s.rewind_interval, snap(*n, {1, 4, 8, 12, 15}));
}

void read_audio(const toml::value& t, UserSettings& s, const Ignored& ignored) {
    if (auto n = get_int(t, "frequency")) {
        auto low = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(*n)));
        if (low == 32000 || low == 32040 || low == 44100 || low == 48000)
            store(s.has_frequency, s.frequency, low);
    }
    read_flag(t, "spu_hq", s.has_spu_hq, s.spu_hq, ignored);
}

void read_controller(const toml::value& t, UserSettings& s, const Ignored& ignored) {
    for (int i = 0; i < kSettingsPlayers; ++i) {
        const std::string p = "p" + std::to_string(i + 1) + "_";
        if (auto v = get_nonempty(t, (p + "device").c_str()))
            store(s.has_pad_device[i], s.pad_device[i], *v);
        if (auto b = get_bool(t, (p + "analog").c_str()))
            store(s.has_pad_mode[i], s.pad_mode[i], *b ? kPadModeAnalog : kPadModeDigital);
        // The named mode is always accepted, so it wins over the older analog switch.
        if (auto v = get_string(t, (p + "mode").c_str()))
            store(s.has_pad_mode[i], s.pad_mode[i],
                  pad_mode_from_settings_string(*v, kPadModeAnalog));
        read_ranged(t, (p + "deadzone").c_str(), 0, 32767, s.has_pad_deadzone[i],
                    s.pad_deadzone[i]);
    }
    read_flag(t, "multitap", s.has_multitap, s.multitap, ignored);
    read_flag(t, "multitap_analog", s.has_multitap_analog, s.multitap_analog, ignored);
    read_ranged(t, "deadzone", 0, 32767, s.has_deadzone, s.deadzone);
    if (s.has_deadzone) {
        for (int i = 0; i < kSettingsPlayers; ++i)
            if (!s.has_pad_deadzone[i]) store(s.has_pad_deadzone[i], s.pad_deadzone[i], s.deadzone);
    }
}

void read_timing(const toml::value& t, UserSettings& s) {
    if (auto v = get_string(t, "mode")) {
        std::string mode = to_lower_ascii(*v);
        if (name_index(mode, {"off", "easy", "stock", "medium", "custom", "permissive"}) >= 0)
            store(s.has_timing_mode, s.timing_mode, mode);
    }
    read_ranged(t, "extra_early", 0, 60, s.has_extra_early, s.extra_early);
    read_ranged(t, "extra_late", 0, 60, s.has_extra_late, s.extra_late);
}

// A table name that holds something other than a table is skipped like any mistyped key.
void with_table(const toml::value& root, const char* name, auto&& read) {
    const toml::value* t = member(root, name);
    if (t && t->is_table()) read(*t);
}

// A key as TOML writes it: bare when it can be, else quoted.
std::string toml_key(const std::string& key) {
    bool bare = !key.empty();
    for (char c : key)
        bare = bare && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-');
    return bare ? key : quoted_text(key);
}

// Every key of [switches] with its value as TOML text, in key order; a value that is itself a
// table is no switch's value and cannot be written back on one line, so it is left out.
void read_switches(const toml::value& t, UserSettings& s) {
    for (const auto& [key, value] : t.as_table()) {
        if (value.is_table()) continue;
        s.switches.emplace_back(toml_key(key), value.is_string()
                                                   ? quoted_text(value.as_string().str)
                                                   : toml::format(value));
    }
    std::sort(s.switches.begin(), s.switches.end());
}

} // namespace

UserSettings load_user_settings(const std::filesystem::path& path) {
    UserSettings s;
    if (path.empty()) return s;
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) return s;

    toml::value root;
    try {
        root = parse_toml_file(path, path.string());
    } catch (const std::exception& e) {
        UserSettings failed;
        failed.parse_failed = true;
        failed.parse_error = e.what();
        return failed;
    }

    const std::string file = path.string();
    // A value of a key this file names that cannot be taken is told on one line, by its table.
    const auto ignored = [&](const char* table) { return Ignored{file, table, s.ignored}; };
    with_table(root, "video", [&](const toml::value& t) { read_video(t, s, ignored("video")); });
    with_table(root, "audio", [&](const toml::value& t) { read_audio(t, s, ignored("audio")); });
    with_table(root, "hotkeys", [&](const toml::value& t) {
        read_ranged(t, "rewind_pad", 0, 2098151, s.has_rewind_pad, s.rewind_pad);
        read_ranged(t, "save_state_menu_pad", 0, 2098151, s.has_save_state_menu_pad,
                    s.save_state_menu_pad);
    });
    with_table(root, "launcher", [&](const toml::value& t) {
        read_flag(t, "skip_launcher", s.has_skip_launcher, s.skip_launcher, ignored("launcher"));
    });
    with_table(root, "netplay", [&](const toml::value& t) {
        if (auto v = get_nonempty(t, "player_name")) store(s.has_player_name, s.player_name, *v);
        if (auto v = get_nonempty(t, "lobby_url")) store(s.has_lobby_url, s.lobby_url, *v);
    });
    with_table(root, "bios",
               [&](const toml::value& t) { read_path(t, "path", s.has_bios_path, s.bios_path); });
    with_table(root, "disc",
               [&](const toml::value& t) { read_path(t, "path", s.has_disc_path, s.disc_path); });
    with_table(root, "memcard", [&](const toml::value& t) {
        read_path(t, "dir", s.has_memcard_dir, s.memcard_dir);
        read_path(t, "card1", s.has_card1, s.card1);
        read_path(t, "card2", s.has_card2, s.card2);
        read_flag(t, "enable1", s.has_enable1, s.enable1, ignored("memcard"));
        read_flag(t, "enable2", s.has_enable2, s.enable2, ignored("memcard"));
    });
    with_table(root, "localization", [&](const toml::value& t) {
        if (auto v = get_nonempty(t, "language")) store(s.has_language, s.language, *v);
    });
    with_table(root, "vostrel_timing", [&](const toml::value& t) { read_timing(t, s); });
    with_table(root, "controller",
               [&](const toml::value& t) { read_controller(t, s, ignored("controller")); });
    with_table(root, "switches", [&](const toml::value& t) { read_switches(t, s); });
    return s;
}

} // namespace CorvaneV4
