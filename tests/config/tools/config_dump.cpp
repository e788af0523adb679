// Feeds randomised configuration records through the configuration code and prints what an
// independent checker (tests/config/check_*.py) needs to verify the output with Python's own
// TOML and JSON readers.
//
//   config_dump settings <dir> <count> <seed>   writes settings files, prints expectations
//   config_dump options-json                    prints the game-options debug JSON
//   config_dump hash <count> <seed>             prints random configurations and their hash
//   config_dump toml-edit <dir>                 edits the hand-written project files in <dir>,
//                                               prints each path, key and value set
//
// Text values travel as hex so that the expectations never pass through an escaper under test.
#include "../game_toml_edit_cases.h"
#include "config/codegen_config_hash.h"
#include "config/game_toml_edit.h"
#include "config/game_options_store.h"
#include "config/user_settings.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using CorvaneV4::UserSettings;

namespace {

// Bytes are read as unsigned char because a plain char may be signed: 0xc3 would then sign-extend
// to ffffffc3 and not fit the two digits. "é" in UTF-8 becomes "c3a9", and an empty text gives an
// empty field.
std::string hex(const std::string& text) {
    std::string out;
    // Two hex digits plus the terminating zero that snprintf writes.
    char byte[3];
    for (unsigned char c : text) {
        std::snprintf(byte, sizeof byte, "%02x", c);
        out += byte;
    }
    return out;
}

// Each KV line is table, key, a type letter (b, i or s) and the value, separated by spaces. Tables
// and keys are printed as they are, so they must not contain spaces; only the text value is hex.
void kv_bool(const char* table, const char* key, bool v) {
    std::printf("KV %s %s b %d\n", table, key, v ? 1 : 0);
}
void kv_int(const char* table, const char* key, long long v) {
    std::printf("KV %s %s i %lld\n", table, key, v);
}
void kv_text(const char* table, const char* key, const std::string& v) {
    std::printf("KV %s %s s %s\n", table, key, hex(v).c_str());
}
// The expected path has forward slashes, so "C:\bios" is expected as "C:/bios". The replacement is
// done by hand because on POSIX a backslash is an ordinary file name character and std::filesystem
// would leave it alone.
void kv_path(const char* table, const char* key, const std::filesystem::path& p) {
    std::string text = p.string();
    for (char& c : text)
        if (c == '\\') c = '/';
    kv_text(table, key, text);
}

// One generator feeds each record, so a value depends on the seed and on the number of draws made
// before it. Adding, removing or reordering a draw changes everything that follows for the same
// seed. The standard leaves the distributions' algorithms open, so a seed may give other records
// with another standard library.
class Random {
  public:
    explicit Random(unsigned seed) : gen_(seed) {}
    bool coin() { return std::uniform_int_distribution<int>(0, 1)(gen_) == 1; }
    // Both ends are included and lo must not exceed hi. Index draws therefore use the array size
    // minus one.
    int32_t range(int32_t lo, int32_t hi) {
        return std::uniform_int_distribution<int32_t>(lo, hi)(gen_);
    }
    // Printable text with the characters a TOML writer must escape, and some UTF-8.
    std::string text() {
        // Multi-byte characters are whole entries, so joining pieces at random never cuts a UTF-8
        // sequence in half. With at least one piece drawn the text is never empty; random_settings
        // supplies the empty case itself.
        static const char* const pieces[] = {
            "a",  "Z",    " ",    "\"",   "\\",       "\t",           "\n",
            "\r", "\x01", "\x1f", "\x7f", "\xc3\xa9", "\xe6\x97\xa5", "'",
            "=",  "#",    "[",    "]",    "0"};
        std::string out;
        const int n = range(1, 12);
        for (int i = 0; i < n; ++i)
            out += pieces[range(0, static_cast<int>(std::size(pieces)) - 1)];
        return out;
    }
    std::filesystem::path path() {
        // Both kinds of separator appear, next to each other at times, so the backslash
        // replacement that kv_path expects gets exercised along with spaces and a non-ASCII name.
        static const char* const pieces[] = {"C:", "\\", "/", "bios", "disc one", ".bin", "é"};
        std::string out;
        const int n = range(1, 6);
        for (int i = 0; i < n; ++i)
            out += pieces[range(0, static_cast<int>(std::size(pieces)) - 1)];
        return out;
    }

  private:
    std::mt19937 gen_;
};

// Draws the flag first and the value only if the flag is set, so an unflagged setting keeps its
// default. The result depends on nothing but the generator, which lets dump_settings build the
// same record a second time. Many ranges go beyond what load_user_settings would keep, such as a
// negative rewind_depth, because the output is checked as a TOML file and not by loading it back.
UserSettings random_settings(Random& r) {
    UserSettings s;
    // Stores the coin and also returns it, so one condition both sets the flag and decides whether
    // a value is drawn.
    auto flag = [&](bool& f) {
        f = r.coin();
        return f;
    };
    // -1 and 3 lie outside the named renderers on purpose: print_expectations wants "software" for
    // both. The filter settings below overshoot their name tables in the same way.
    if (flag(s.has_renderer)) s.renderer = r.range(-1, 3);
    if (flag(s.has_supersampling)) s.supersampling = r.range(1, 4);
    if (flag(s.has_window_width)) s.window_width = r.range(640, 3840);
    if (flag(s.has_antialiasing)) s.antialiasing = r.coin();
    if (flag(s.has_texture_filtering)) s.texture_filtering = r.range(0, 2);
    if (flag(s.has_fmv_filter)) s.fmv_filter = r.range(0, 5);
    if (flag(s.has_geometry_correction)) s.geometry_correction = r.coin();
    if (flag(s.has_perspective_texturing)) s.perspective_texturing = r.coin();
    if (flag(s.has_crt_filter)) s.crt_filter = r.range(-1, 4);
    if (flag(s.has_auto_skip_fmv)) s.auto_skip_fmv = r.coin();
    // This flag and value are drawn, but print_expectations has no line for them: the writer
    // leaves turbo_loads out of the file.
    if (flag(s.has_turbo_loads)) s.turbo_loads = r.coin();
    if (flag(s.has_fast_boot)) s.fast_boot = r.coin();
    if (flag(s.has_bios_hle)) s.bios_hle = r.coin();
    if (flag(s.has_fullscreen)) s.fullscreen = r.range(-5, 5);
    if (flag(s.has_low_latency_input)) s.low_latency_input = r.coin();
    if (flag(s.has_vsync)) s.vsync = r.range(-3, 3);
    if (flag(s.has_frame_interpolation)) s.frame_interpolation = r.coin();
    if (flag(s.has_frame_interpolation_fps)) s.frame_interpolation_fps = r.range(-1, 240);
    if (flag(s.has_skip_launcher)) s.skip_launcher = r.coin();
    // A second coin chooses between random text and an empty string, giving the flagged but empty
    // case for which no key is expected.
    if (flag(s.has_player_name)) s.player_name = r.coin() ? r.text() : "";
    if (flag(s.has_lobby_url)) s.lobby_url = r.coin() ? r.text() : "";
    // The comma operator fixes the order, width before height, which keeps the draws repeatable.
    if (flag(s.has_aspect_ratio)) s.aspect_w = r.range(1, 99), s.aspect_h = r.range(1, 99);
    if (flag(s.has_adaptive_view)) s.adaptive_view = r.coin();
    if (flag(s.has_rewind_depth)) s.rewind_depth = r.range(-100, 1000);
    if (flag(s.has_rewind_interval)) s.rewind_interval = r.range(-100, 100);
    if (flag(s.has_rewind_pad)) s.rewind_pad = r.range(0, 2098151);
    if (flag(s.has_save_state_menu_pad)) s.save_state_menu_pad = r.range(0, 2098151);
    if (flag(s.has_spu_hq)) s.spu_hq = r.coin();
    if (flag(s.has_frequency)) s.frequency = r.range(8000, 96000);
    if (flag(s.has_bios_path)) s.bios_path = r.path();
    if (flag(s.has_disc_path)) s.disc_path = r.path();
    if (flag(s.has_memcard_dir)) s.memcard_dir = r.path();
    if (flag(s.has_card1)) s.card1 = r.path();
    if (flag(s.has_card2)) s.card2 = r.path();
    if (flag(s.has_enable1)) s.enable1 = r.coin();
    if (flag(s.has_enable2)) s.enable2 = r.coin();
    // Per-player values are set one time in four instead of one in two, so files often mix players
    // that have their own line with players that have none.
    for (int i = 0; i < CorvaneV4::kSettingsPlayers; ++i) {
        if (r.range(0, 3) == 0) s.has_pad_device[i] = true, s.pad_device[i] = r.text();
        if (r.range(0, 3) == 0) s.has_pad_mode[i] = true, s.pad_mode[i] = r.range(0, 2);
        if (r.range(0, 3) == 0) s.has_pad_deadzone[i] = true, s.pad_deadzone[i] = r.range(0, 32767);
    }
    if (flag(s.has_deadzone)) s.deadzone = r.range(0, 32767);
    if (flag(s.has_multitap)) s.multitap = r.coin();
    if (flag(s.has_multitap_analog)) s.multitap_analog = r.coin();
    if (flag(s.has_language)) s.language = r.text();
    if (flag(s.has_timing_mode)) s.timing_mode = r.text();
    if (flag(s.has_extra_early)) s.extra_early = r.range(0, 60);
    if (flag(s.has_extra_late)) s.extra_late = r.range(0, 60);
    return s;
}

// What a TOML reader must find in the written file: the tables and keys of the file format,
// rendered here independently of the writer.
void print_expectations(const UserSettings& s) {
    // The name tables are repeated here instead of shared with the writer, so that a wrong name in
    // the writer shows up as a difference.
    static const char* const fmv[] = {"nearest", "bilinear", "sharp"};
    static const char* const crt[] = {"raw", "crt", "composite", "trinitron"};
    const char* v = "video";
    // Both tables are expected even when none of their settings is flagged, since the writer puts
    // out their headers regardless. Other tables are known to the checker only through their KV
    // lines.
    std::printf("TABLE video\nTABLE audio\n");
    if (s.has_renderer)
        kv_text(v, "renderer",
                s.renderer == 2   ? "vulkan"
                : s.renderer == 1 ? "opengl"
                                  : "software");
    if (s.has_supersampling) kv_int(v, "supersampling", s.supersampling);
    if (s.has_window_width) kv_int(v, "window_width", s.window_width);
    if (s.has_antialiasing) kv_bool(v, "antialiasing", s.antialiasing);
    if (s.has_texture_filtering)
        kv_text(v, "texture_filtering", s.texture_filtering == 0 ? "nearest" : "bilinear");
    // The range test guards the array index as well as choosing the name: 0 to 2 index fmv, while
    // 3, 4 and 5 all become "bicubic".
    if (s.has_fmv_filter)
        kv_text(v, "fmv_filter",
                s.fmv_filter >= 0 && s.fmv_filter <= 2 ? fmv[s.fmv_filter] : "bicubic");
    if (s.has_geometry_correction) kv_bool(v, "geometry_correction", s.geometry_correction);
    if (s.has_perspective_texturing) kv_bool(v, "perspective_texturing", s.perspective_texturing);
    // Index 0 and values outside the table share the name "raw", so -1, 0 and 4 give the same
    // expectation and only 1 to 3 are looked up.
    if (s.has_crt_filter)
        kv_text(v, "crt_filter",
                s.crt_filter >= 1 && s.crt_filter <= 3 ? crt[s.crt_filter] : "raw");
    if (s.has_auto_skip_fmv) kv_bool(v, "auto_skip_fmv", s.auto_skip_fmv);
    if (s.has_fast_boot) kv_bool(v, "fast_boot", s.fast_boot);
    if (s.has_bios_hle) kv_bool(v, "bios_hle", s.bios_hle);
    if (s.has_fullscreen) kv_int(v, "fullscreen", s.fullscreen);
    if (s.has_low_latency_input) kv_bool(v, "low_latency_input", s.low_latency_input);
    // Only the sign counts: 3 is expected as "on", 0 as "immediate" and -2 as "adaptive".
    if (s.has_vsync)
        kv_text(v, "vsync", s.vsync > 0 ? "on" : s.vsync == 0 ? "immediate" : "adaptive");
    if (s.has_frame_interpolation) kv_bool(v, "frame_interpolation", s.frame_interpolation);
    if (s.has_frame_interpolation_fps)
        kv_int(v, "frame_interpolation_fps", s.frame_interpolation_fps);
    if (s.has_aspect_ratio)
        kv_text(v, "aspect_ratio", std::to_string(s.aspect_w) + ":" + std::to_string(s.aspect_h));
    if (s.has_adaptive_view) kv_bool(v, "adaptive_view", s.adaptive_view);
    if (s.has_rewind_depth) kv_int(v, "rewind_depth", s.rewind_depth);
    if (s.has_rewind_interval) kv_int(v, "rewind_interval", s.rewind_interval);
    if (s.has_frequency) kv_int("audio", "frequency", s.frequency);
    if (s.has_spu_hq) kv_bool("audio", "spu_hq", s.spu_hq);
    if (s.has_rewind_pad) kv_int("hotkeys", "rewind_pad", s.rewind_pad);
    if (s.has_save_state_menu_pad) kv_int("hotkeys", "save_state_menu_pad", s.save_state_menu_pad);
    if (s.has_skip_launcher) kv_bool("launcher", "skip_launcher", s.skip_launcher);
    // A flagged but empty name is expected to leave no key behind, so the flag alone is not enough
    // here or for the lobby URL.
    if (s.has_player_name && !s.player_name.empty())
        kv_text("netplay", "player_name", s.player_name);
    if (s.has_lobby_url && !s.lobby_url.empty()) kv_text("netplay", "lobby_url", s.lobby_url);
    if (s.has_bios_path) kv_path("bios", "path", s.bios_path);
    if (s.has_disc_path) kv_path("disc", "path", s.disc_path);
    if (s.has_memcard_dir) kv_path("memcard", "dir", s.memcard_dir);
    if (s.has_card1) kv_path("memcard", "card1", s.card1);
    if (s.has_card2) kv_path("memcard", "card2", s.card2);
    if (s.has_enable1) kv_bool("memcard", "enable1", s.enable1);
    if (s.has_enable2) kv_bool("memcard", "enable2", s.enable2);
    for (int i = 0; i < CorvaneV4::kSettingsPlayers; ++i) {
        // Players count from 0 in the arrays and from 1 in the file, so index 0 gives keys such as
        // p1_device.
        const std::string p = "p" + std::to_string(i + 1);
        if (s.has_pad_device[i]) kv_text("controller", (p + "_device").c_str(), s.pad_device[i]);
        // Mode 0 has no name of its own in the file: 0 and 1 are both written as "analog", and
        // only 2 as "digital".
        if (s.has_pad_mode[i])
            kv_text("controller", (p + "_mode").c_str(), s.pad_mode[i] == 2 ? "digital" : "analog");
        if (s.has_pad_deadzone[i])
            kv_int("controller", (p + "_deadzone").c_str(), s.pad_deadzone[i]);
    }
    if (s.has_multitap) kv_bool("controller", "multitap", s.multitap);
    if (s.has_multitap_analog) kv_bool("controller", "multitap_analog", s.multitap_analog);
    // The file holds one shared deadzone line fed from two sources, and player 1's own value wins.
    // With pad_deadzone[0] at 300 and deadzone at 900 the expected number is 300; without player
    // 1's value it is 900. One condition covers both sources, so the key is expected at most once.
    if (s.has_deadzone || s.has_pad_deadzone[0])
        kv_int("controller", "deadzone", s.has_pad_deadzone[0] ? s.pad_deadzone[0] : s.deadzone);
    if (s.has_language) kv_text("localization", "language", s.language);
    if (s.has_timing_mode) kv_text("vostrel_timing", "mode", s.timing_mode);
    if (s.has_extra_early) kv_int("vostrel_timing", "extra_early", s.extra_early);
    if (s.has_extra_late) kv_int("vostrel_timing", "extra_late", s.extra_late);
}

// Works in two passes: the first writes the files and prints their FILE lines, the second prints
// the EXPECT blocks, so the output is not interleaved. Block i belongs to the i-th file. The first
// failed write ends the run with 1 and before any expectation is printed.
int dump_settings(const char* dir, int count, unsigned seed) {
    Random r(seed);
    for (int i = 0; i < count; ++i) {
        const std::filesystem::path file =
            std::filesystem::path(dir) / ("settings_" + std::to_string(i) + ".toml");
        if (!CorvaneV4::save_user_settings(file, random_settings(r))) {
            std::fprintf(stderr, "cannot write %s\n", file.c_str());
            return 1;
        }
        // Regenerate the same record for the expectations.
        std::printf("FILE %s\n", file.c_str());
    }
    // Starting again from the same seed replays the same records without keeping them in memory.
    // That holds only while both loops draw from their generator through random_settings alone;
    // one extra draw in either would shift all later records.
    Random again(seed);
    for (int i = 0; i < count; ++i) {
        std::printf("EXPECT %d\n", i);
        print_expectations(random_settings(again));
    }
    return 0;
}

uint32_t s_bytes[4] = {0x34, 0x12, 0xFF, 0x00};
// The mask keeps the index within the four entries whatever address is asked for, so 0x800A0002
// yields 0xFF.
uint32_t fake_guest(uint32_t address) {
    return s_bytes[address & 3];
}

// Prints the path and names in hex and then the JSON as produced, so the checker can parse the
// JSON and compare its strings with the originals. The four names cover plain text, quote and
// backslash, control characters and UTF-8.
int dump_options_json() {
    const char* names[] = {"plain", "quote\"back\\slash", "ctl\x01\x1f\t\n\x7f", "utf8-\xc3\xa9"};
    // The low two bits run from 0 to 3, so each address selects its own entry of s_bytes.
    const uint32_t addrs[] = {0x800A0000, 0x800A0001, 0x800A0002, 0x800A0003};
    const uint8_t sizes[] = {2, 1, 2, 1};
    const char* path = "C:\\saves\\a \"b\"\\game.options";
    game_options_set_guest_reader(fake_guest);
    // The final 4 is the length of addrs, sizes and names, which must grow together. These arrays
    // are locals and stay alive until the JSON has been built below.
    game_options_configure(path, addrs, sizes, names, nullptr, nullptr, 4);
    std::printf("PATH %s\n", hex(path).c_str());
    for (const char* n : names)
        std::printf("NAME %s\n", hex(n).c_str());
    char json[3072];
    game_options_debug_json(json, sizeof json);
    std::printf("JSON %s\n", json);
    return 0;
}

// Small numbers make repeats and shared values between lists likely.
uint32_t random_word(Random& r) {
    // One draw in four gives 0 to 8, one gives a word-aligned address from 0x80010000 to
    // 0x80010040, and the remaining two give any 32-bit pattern. The cast turns negative numbers
    // into high values, for example -1 into 0xFFFFFFFF.
    switch (r.range(0, 3)) {
    case 0:
        return static_cast<uint32_t>(r.range(0, 8));
    case 1:
        return 0x80010000u + 4u * static_cast<uint32_t>(r.range(0, 16));
    default:
        return static_cast<uint32_t>(r.range(INT32_MIN, INT32_MAX));
    }
}

std::vector<uint32_t> random_words(Random& r) {
    // The coin is tossed first to pick the upper limit: half the lists are forced empty, and the
    // others have 0 to 6 entries. Together that makes about four lists in seven empty.
    std::vector<uint32_t> out(static_cast<size_t>(r.range(0, r.coin() ? 0 : 6)));
    for (uint32_t& w : out)
        w = random_word(r);
    return out;
}

// Fills the configuration that dump_hashes prints. A member set here that takes part in the hash
// must also be printed there, because the checker sees nothing but the printed line.
CorvaneV4::GameConfig random_config(Random& r) {
    CorvaneV4::GameConfig c;
    // The members are listed by pointer so one loop can fill them all. The braces need a single
    // pointer type, so a member of another type cannot join this list.
    for (auto* list : {&c.sprite_tag_funcs,        &c.mod_function_entry_funcs,
                       &c.cull_bias_sites,         &c.cull_range_sites,
                       &c.cull_a1_sites,           &c.cull_screen_x_sites,
                       &c.cull_slti_sites,         &c.cull_slti_lower_sites,
                       &c.cull_bltz_sites,         &c.cull_negsub_sites,
                       &c.cull_vxrange_sites,      &c.cull_depth_sites,
                       &c.cull_plane_nx_sites,     &c.cull_xclip_load_sites,
                       &c.cull_nclip_keep_sites,   &c.cull_branch_keep_sites,
                       &c.cull_screen_w_imms,      &c.cull_screen_h_imms,
                       &c.backdrop_x_sites,        &c.backdrop_unsquash_funcs,
                       &c.load_charge_batch_funcs, &c.hot_funcs})
        *list = random_words(r);
    c.cull_auto_screen_x = r.coin();
    c.cull_auto_backdrop = r.coin();
    c.bg2d_init_func = random_word(r);
    c.cull_guard_pixels = random_word(r);
    c.cull_activation_guard_pixels = random_word(r);
    c.load_charge_batch = r.coin();
    // The count is drawn once, in the loop's first clause, and then runs down to zero. Values
    // inside braces are evaluated left to right, so the draws of a record have a fixed order,
    // which function arguments would not guarantee.
    for (int i = r.range(0, 3); i > 0; --i)
        c.signed_x_bound_sites.push_back({random_word(r), random_word(r)});
    for (int i = r.range(0, 3); i > 0; --i)
        c.cull_keep_sites.push_back({random_word(r), random_word(r), random_word(r)});
    for (int i = r.range(0, 3); i > 0; --i)
        c.cull_angle_sites.push_back({random_word(r), random_word(r)});
    for (int i = r.range(0, 3); i > 0; --i) {
        // Distinct addresses, as the loader guarantees.
        CorvaneV4::WidescreenAspectConeSite s;
        // The address comes from the number of sites so far: 0x80050000, then 0x80050004, then
        // 0x80050008. A random word could repeat.
        s.address = 0x80050000u + 4u * static_cast<uint32_t>(c.aspect_cone_sites.size());
        s.expected = random_word(r);
        s.cosine_threshold = random_word(r);
        s.object_reg = random_word(r), s.x_reg = random_word(r);
        s.z_reg = random_word(r), s.y_reg = random_word(r);
        s.queue_guard = r.coin();
        c.aspect_cone_sites.push_back(s);
    }
    // The sites were built in ascending order; reversing them hands the hash addresses in
    // descending order, so a difference in how the two sides order the sites can show.
    std::reverse(c.aspect_cone_sites.begin(), c.aspect_cone_sites.end());
    for (uint32_t* w :
         {&c.aspect_cone_forward_addr, &c.aspect_cone_object_type_offset, &c.aspect_cone_object_reg,
          &c.aspect_cone_x_reg, &c.aspect_cone_z_reg, &c.aspect_cone_y_reg,
          &c.aspect_cone_hysteresis_pixels, &c.aspect_cone_queue_reserve})
        *w = random_word(r);
    for (auto* triple : {&c.aspect_cone_queue_count_addrs, &c.aspect_cone_queue_capacities,
                         &c.aspect_cone_queue_type_masks})
        for (uint32_t& w : *triple)
            w = random_word(r);
    for (int i = r.range(0, 4); i > 0; --i) {
        CorvaneV4::RecompilerPatch p;
        // Setting the top bit half the time turns a small word such as 5 into either 5 or
        // 0x80000005, so patches may differ in that bit alone. Unlike the cone sites, patches may
        // also repeat an address.
        p.address = random_word(r) | (r.coin() ? 0x80000000u : 0u);
        p.expected = random_word(r);
        p.replacement = random_word(r);
        c.patches.push_back(p);
    }
    return c;
}

// Writes decimal numbers, since JSON has no hex form, and unsigned ones, so 0xFFFFFFFF appears as
// 4294967295. An empty list gives "[]".
std::string json_words(const std::vector<uint32_t>& list) {
    std::string out = "[";
    for (size_t i = 0; i < list.size(); ++i)
        out += (i ? "," : "") + std::to_string(list[i]);
    return out + "]";
}

// Lets the fixed-size arrays share the vector version, at the price of a copy.
template <size_t N> std::string json_words(const std::array<uint32_t, N>& a) {
    return json_words(std::vector<uint32_t>(a.begin(), a.end()));
}

// Prints one JSON object per line, so the checker can read the output line by line. All
// configurations come from one generator, which makes the first lines the same for a given seed
// however large the count is.
int dump_hashes(int count, unsigned seed) {
    Random r(seed);
    for (int i = 0; i < count; ++i) {
        const CorvaneV4::GameConfig c = random_config(r);
        std::string j = "{";
        // The value goes in unquoted and unescaped, so callers must pass finished JSON. A length
        // above 1 means that something follows the opening brace, and so a comma is due.
        auto field = [&](const char* name, const std::string& value) {
            if (j.size() > 1) j += ",";
            j += std::string("\"") + name + "\":" + value;
        };
        field("sprite_tag_funcs", json_words(c.sprite_tag_funcs));
        field("mod_function_entry_funcs", json_words(c.mod_function_entry_funcs));
        field("cull_bias_sites", json_words(c.cull_bias_sites));
        field("cull_range_sites", json_words(c.cull_range_sites));
        field("cull_a1_sites", json_words(c.cull_a1_sites));
        field("cull_screen_x_sites", json_words(c.cull_screen_x_sites));
        field("cull_slti_sites", json_words(c.cull_slti_sites));
        field("cull_slti_lower_sites", json_words(c.cull_slti_lower_sites));
        field("cull_bltz_sites", json_words(c.cull_bltz_sites));
        field("cull_negsub_sites", json_words(c.cull_negsub_sites));
        field("cull_vxrange_sites", json_words(c.cull_vxrange_sites));
        field("cull_depth_sites", json_words(c.cull_depth_sites));
        field("cull_plane_nx_sites", json_words(c.cull_plane_nx_sites));
        field("cull_xclip_load_sites", json_words(c.cull_xclip_load_sites));
        field("cull_nclip_keep_sites", json_words(c.cull_nclip_keep_sites));
        field("cull_branch_keep_sites", json_words(c.cull_branch_keep_sites));
        field("cull_screen_w_imms", json_words(c.cull_screen_w_imms));
        field("cull_screen_h_imms", json_words(c.cull_screen_h_imms));
        field("backdrop_x_sites", json_words(c.backdrop_x_sites));
        field("backdrop_unsquash_funcs", json_words(c.backdrop_unsquash_funcs));
        field("hot_funcs", json_words(c.hot_funcs));
        // to_string promotes a bool to int, so flags appear as 0 or 1, not as true or false.
        field("cull_auto_screen_x", std::to_string(c.cull_auto_screen_x));
        field("cull_auto_backdrop", std::to_string(c.cull_auto_backdrop));
        field("bg2d_init_func", std::to_string(c.bg2d_init_func));
        field("cull_guard_pixels", std::to_string(c.cull_guard_pixels));
        field("cull_activation_guard_pixels", std::to_string(c.cull_activation_guard_pixels));
        // Turns a list of records into an array of arrays, so the checker identifies a record's
        // members by position only.
        auto records = [&](const char* name, const std::vector<std::vector<uint32_t>>& list) {
            std::string v = "[";
            for (size_t k = 0; k < list.size(); ++k)
                v += (k ? "," : "") + json_words(list[k]);
            field(name, v + "]");
        };
        // The order of the values in each row below is part of the output format; changing it
        // means changing the checker too.
        std::vector<std::vector<uint32_t>> sx, keep, angle, cone, patches;
        for (const auto& s : c.signed_x_bound_sites)
            sx.push_back({s.address, s.expected});
        for (const auto& s : c.cull_keep_sites)
            keep.push_back({s.address, s.expected, s.result});
        for (const auto& s : c.cull_angle_sites)
            angle.push_back({s.address, s.expected});
        for (const auto& s : c.aspect_cone_sites)
            cone.push_back({s.address, s.expected, s.cosine_threshold, s.object_reg, s.x_reg,
                            s.z_reg, s.y_reg, s.queue_guard ? 1u : 0u});
        for (const auto& p : c.patches)
            patches.push_back({p.address, p.expected, p.replacement});
        records("signed_x_bound_sites", sx);
        records("cull_keep_sites", keep);
        records("cull_angle_sites", angle);
        records("aspect_cone_sites", cone);
        field("aspect_cone_params",
              json_words(std::vector<uint32_t>{
                  c.aspect_cone_forward_addr, c.aspect_cone_object_type_offset,
                  c.aspect_cone_object_reg, c.aspect_cone_x_reg, c.aspect_cone_z_reg,
                  c.aspect_cone_y_reg, c.aspect_cone_hysteresis_pixels,
                  c.aspect_cone_queue_reserve}));
        field("aspect_cone_queue_count_addrs", json_words(c.aspect_cone_queue_count_addrs));
        field("aspect_cone_queue_capacities", json_words(c.aspect_cone_queue_capacities));
        field("aspect_cone_queue_type_masks", json_words(c.aspect_cone_queue_type_masks));
        records("patches", patches);
        field("load_charge_batch", std::to_string(c.load_charge_batch));
        field("load_charge_batch_funcs", json_words(c.load_charge_batch_funcs));
        // The hash is computed from the configuration itself, not from the printed text, so the
        // checker can rebuild it from the other fields and compare.
        field("hash", std::to_string(CorvaneV4::overlay_codegen_config_hash(c)));
        std::printf("%s}\n", j.c_str());
    }
    return 0;
}

// Writes each case's starting text to its own file, edits that file in place and prints what was
// set, so the checker can look for that value in the result. Files are named after their case, so
// two cases with the same name would overwrite each other. The first failed edit ends the run with
// 1.
int dump_toml_edits(const std::string& dir) {
    for (const auto& c : kGameTomlEditCases) {
        const std::string path = dir + "/" + c.name + ".toml";
        // Binary mode keeps the line endings of the case text exactly as given, on Windows too.
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fputs(c.before, f);
            std::fclose(f);
        }
        if (!CorvaneV4::upsert_game_toml_controller_bool(path, c.key, c.value)) return 1;
        std::printf("EDIT %s %s %d\n", path.c_str(), c.key, c.value ? 1 : 0);
    }
    return 0;
}

} // namespace

// Modes are matched together with their argument count, which includes the program name: "settings
// out 10 7" makes argc 5. A wrong count falls through to the usage text and exit code 2, distinct
// from the 1 of a failed run.
int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "settings" && argc == 5)
        return dump_settings(argv[2], std::atoi(argv[3]),
                             static_cast<unsigned>(std::atoi(argv[4])));
    if (mode == "options-json") return dump_options_json();
    if (mode == "hash" && argc == 4)
        return dump_hashes(std::atoi(argv[2]), static_cast<unsigned>(std::atoi(argv[3])));
    if (mode == "toml-edit" && argc == 3) return dump_toml_edits(argv[2]);
    // Usage goes to stderr because stdout carries only the lines meant for the checker.
    std::fprintf(
        stderr,
        "usage: config_dump settings <dir> <count> <seed> | options-json | hash <count> <seed> | "
        "toml-edit <dir>\n");
    return 2;
}
