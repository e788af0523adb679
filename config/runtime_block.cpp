// The runtime block of game.toml: [localization], [runtime] with its CD routes,
// [vostrel_timing], [video], [audio] and [controller].
#include "config/game_config_tables.h"
#include "config/parse_hex.h"
#include "config/project_paths.h"
#include "config/toml_read.h"

#include <fmt/format.h>

#include <cstdio>
#include <initializer_list>
#include <stdexcept>
#include <utility>

namespace CorvaneV4 {
namespace {

namespace fs = std::filesystem;

// Being marked as never returning lets a function such as named end in a call to it without a
// return statement.
[[noreturn]] void fail(std::string message) {
    throw std::runtime_error(std::move(message));
}

// An integer inside [lo, hi]; otherwise `message` with the value (signed) in its one "{}".
int64_t ranged(const toml::value& value, int64_t lo, int64_t hi, const char* message) {
    const int64_t v = read_integer(value);
    // Both bounds are accepted. The message arrives as a parameter, so fmt cannot check it at
    // compile time; one with a malformed placeholder would throw a format error in place of the
    // intended text.
    if (v < lo || v > hi) fail(fmt::format(fmt::runtime(message), v));
    return v;
}

// The index that `names` gives the text; otherwise `message` with the text in its one "{}".
int32_t named(const std::string& text, std::initializer_list<std::pair<const char*, int32_t>> names,
              const char* message) {
    // The comparison is exact and respects case, so "OpenGL" does not match "opengl". Several
    // names may share an index.
    for (const auto& [name, index] : names)
        if (text == name) return index;
    fail(fmt::format(fmt::runtime(message), text));
}

// Each reader below looks `key` up in `table` and, when present, stores what it reads.
template <typename Read> void with(const toml::value& table, const char* key, Read read) {
    // An absent key leaves its target untouched, so the default in the config, or a value stored
    // by an earlier key, stays in force.
    if (const toml::value* v = find_member(table, key)) read(*v);
}

// `present`, when given, records that the key was there.
void read_bool_key(const toml::value& table, const char* key, bool& out, bool* present = nullptr) {
    with(table, key, [&](const toml::value& v) {
        out = read_bool(v);
        // The flag is set only after the read has succeeded and is not cleared here when the key
        // is absent, so the caller's field has to start out false.
        if (present) *present = true;
    });
}

// Unlike read_text_key below, this sets the flag for an empty text too, because it records that
// the key was given and not that it holds anything.
void read_string_key(const toml::value& table, const char* key, std::string& out,
                     bool* present = nullptr) {
    with(table, key, [&](const toml::value& v) {
        out = read_string(v);
        if (present) *present = true;
    });
}

// A text whose flag says whether it is non-empty: an empty command or device counts as none.
void read_text_key(const toml::value& table, const char* key, std::string& out, bool& non_empty) {
    with(table, key, [&](const toml::value& v) {
        out = read_string(v);
        // The flag is assigned both ways, so a key given as "" clears it, even if it was set
        // before.
        non_empty = !out.empty();
    });
}

template <typename T>
void read_ranged_key(const toml::value& table, const char* key, int64_t lo, int64_t hi,
                     const char* message, T& out, bool* present = nullptr) {
    with(table, key, [&](const toml::value& v) {
        // The cast comes after the range test, so the target type must be able to hold both
        // bounds. A value outside them throws and leaves the field and its flag unchanged.
        out = static_cast<T>(ranged(v, lo, hi, message));
        if (present) *present = true;
    });
}

void read_localization(const toml::value& table, RuntimeConfig& rc) {
    read_string_key(table, "language", rc.language);
    // Read second, so default wins over language when the table has both. The runtime table is
    // read later, and its own language key overrides either.
    read_string_key(table, "default", rc.language);
    const toml::value* languages = find_member(table, "languages");
    // A languages value that is not an array is ignored without an error, and an element without a
    // code is skipped in the same way.
    if (!languages || !languages->is_array()) return;
    for (const toml::value& element : languages->as_array()) {
        const toml::value* code = find_member(element, "code");
        if (!code) continue;
        RuntimeConfig::LanguageOption option;
        option.code = read_string(*code);
        const toml::value* label = find_member(element, "label");
        // The code doubles as the label when none is given. An option whose code is empty is
        // dropped, even if it has a label.
        option.label = label ? read_string(*label) : option.code;
        if (!option.code.empty()) rc.languages.push_back(std::move(option));
    }
}

// The largest signed 32-bit value, so a sector number that passes the check fits the unsigned
// 32-bit fields without loss.
constexpr int64_t kMaxLba = 2147483647;

// Builds one route in a local object and appends it only when every check has passed. The context
// text names the table in each error, so the single form and the list form can share this code.
void read_warm_route(const toml::value& table, const std::string& context, RuntimeConfig& rc) {
    const toml::value* arm = find_member(table, "arm_lba");
    const toml::value* lbas = find_member(table, "lbas");
    if (!arm || !lbas) fail(context + " arm_lba and lbas are required");
    RuntimeConfig::WarmCdRoute route;
    const int64_t arm_lba = read_integer(*arm);
    if (arm_lba < 0 || arm_lba > kMaxLba)
        fail(fmt::format("{} arm_lba out of range: {}", context, arm_lba));
    route.arm_lba = static_cast<uint32_t>(arm_lba);
    const toml::array& list = lbas->as_array();
    // Rejecting an empty list here is also what makes the calls to front() below valid, for this
    // route and for those stored earlier.
    if (list.empty() || list.size() > 64) fail(context + " lbas must contain 1..64 entries");
    for (const toml::value& element : list) {
        const int64_t lba = read_integer(element);
        if (lba < 0 || lba > kMaxLba) fail(fmt::format("{} LBA out of range: {}", context, lba));
        route.lbas.push_back(static_cast<uint32_t>(lba));
    }
    with(table, "instant_max_per_frame", [&](const toml::value& v) {
        const int64_t rate = read_integer(v);
        if (rate < 1 || rate > 4096)
            fail(fmt::format("{} instant_max_per_frame out of range (1..4096): {}", context, rate));
        route.instant_max_per_frame = static_cast<uint32_t>(rate);
    });
    // Two routes clash when both the arm sector and the first listed sector agree. Arm 100 with
    // 200, 201 clashes with arm 100 with 200, 300, but not with arm 100 with 201.
    for (const RuntimeConfig::WarmCdRoute& earlier : rc.warm_cd_routes)
        if (earlier.arm_lba == route.arm_lba && earlier.lbas.front() == route.lbas.front())
            fail(fmt::format("{} duplicates route arm {} / first LBA {}", context, route.arm_lba,
                             route.lbas.front()));
    rc.warm_cd_routes.push_back(std::move(route));
}

void read_warm_routes(const toml::value& runtime, RuntimeConfig& rc) {
    // The single form is read before the list, so it becomes the first route, and a list entry
    // that repeats it is reported as the duplicate.
    if (const toml::value* single = find_member(runtime, "warm_cd_route")) {
        std::fputs("corvane: warning: [runtime.warm_cd_route] is deprecated; use "
                   "[[runtime.warm_cd_routes]]\n",
                   stderr);
        read_warm_route(*single, "[runtime.warm_cd_route]", rc);
    }
    const toml::value* routes = find_member(runtime, "warm_cd_routes");
    if (!routes) return;
    // The type is tested first because as_array throws its own error on anything else. A missing
    // key is fine, but an empty list is refused.
    if (!routes->is_array() || routes->as_array().empty() || routes->as_array().size() > 16)
        fail("[[runtime.warm_cd_routes]] must contain 1..16 routes");
    const toml::array& list = routes->as_array();
    for (size_t i = 0; i < list.size(); ++i) {
        if (!list[i].is_table()) fail("[[runtime.warm_cd_routes]] entries must be tables");
        // The index in the error text counts from zero, so the first entry is reported as entry 0.
        read_warm_route(list[i], fmt::format("[[runtime.warm_cd_routes]] entry {}", i), rc);
    }
}

// The persisted-capture folder is named relative to the project and the runtime writes there,
// so it must not leave the project: not by an absolute form, not by "..", not by a link.
void check_persist_dir(const std::string& text, const fs::path& root) {
    const char* field = "runtime.overlay_capture_persist_dir";
    // A TOML string can hold a NUL through an escape. System calls end a path there, so the folder
    // opened could differ from the one checked.
    if (text.find('\0') != std::string::npos)
        fail(fmt::format("{} must not contain a NUL byte", field));
    const auto slash = [](char c) { return c == '/' || c == '\\'; };
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    // This looks at the text and not at fs::path, whose idea of a drive depends on the host.
    // "C:saves" has no slash after the colon but is still refused, on every platform.
    const bool drive_form = text.size() >= 2 && text[1] == ':';
    if (!text.empty() && (drive_form ? (letter(text[0]) || slash(text[0])) : slash(text[0])))
        fail(fmt::format("{} must be project-relative", field));
    size_t start = 0;
    // Splits at both kinds of slash, so "a\..\b" is refused even where the host treats a backslash
    // as an ordinary character. Only a piece that is exactly ".." fails; "..old" passes. The last
    // piece ends at the text's end, which moves start past the size and stops the loop.
    while (start <= text.size()) {
        size_t end = start;
        while (end < text.size() && !slash(text[end]))
            ++end;
        if (text.compare(start, end - start, "..") == 0)
            fail(fmt::format("{} must stay inside the project", field));
        start = end + 1;
    }
    // The tests above see only text and would miss a link inside the project that points out of
    // it. path_stays_inside resolves links and returns false when it cannot, so a path that fails
    // to resolve is refused too. An empty text skips this check.
    if (!text.empty() && !path_stays_inside(root, root / text))
        fail(fmt::format("{} must stay inside the project", field));
}

void read_runtime(const toml::value& t, const fs::path& root, RuntimeConfig& rc) {
    read_string_key(t, "language", rc.language);
    read_ranged_key(t, "debug_port", 0, 65535, "[runtime] debug_port out of range (0..65535): {}",
                    rc.debug_port, &rc.has_debug_port);
    read_string_key(t, "window_title", rc.window_title, &rc.has_window_title);
    with(t, "controller", [&](const toml::value& v) {
        // Lowered before the comparison, so "DualShock" is accepted and stored as "dualshock". The
        // error message shows the lowered form as well.
        rc.controller = to_lower_ascii(read_string(v));
        if (rc.controller != "digital" && rc.controller != "dualshock")
            fail(fmt::format("[runtime] controller must be 'digital' or 'dualshock', got '{}'",
                             rc.controller));
        rc.has_controller = true;
    });
    with(t, "memcard_dir", [&](const toml::value& v) {
        // Any folder will do: players keep their cards where they like.
        rc.memcard_dir = project_path(root, read_string(v));
        rc.has_memcard_dir = true;
    });
    read_string_key(t, "disc_speed", rc.disc_speed, &rc.has_disc_speed);
    read_ranged_key(t, "instant_max_per_frame", 1, 4096,
                    "[runtime] instant_max_per_frame out of range (1..4096): {}",
                    rc.instant_max_per_frame, &rc.has_instant_max_per_frame);
    read_warm_routes(t, rc);
    read_bool_key(t, "fast_boot", rc.fast_boot);
    read_bool_key(t, "openbios", rc.openbios);
    read_bool_key(t, "bios_hle", rc.bios_hle);
    read_bool_key(t, "bios_hle_keep_intro", rc.bios_hle_keep_intro);
    read_bool_key(t, "hle_scheduler", rc.hle_scheduler);
    read_bool_key(t, "overlay_cache", rc.overlay_cache);
    read_bool_key(t, "overlay_capture_history", rc.overlay_capture_history);
    with(t, "overlay_capture_persist_dir", [&](const toml::value& v) {
        const std::string text = read_string(v);
        check_persist_dir(text, root);
        // Stored as written, still relative to the project, whereas memcard_dir above is stored as
        // an absolute path.
        rc.overlay_capture_persist_dir = text;
    });
    read_bool_key(t, "turbo_loads", rc.turbo_loads, &rc.has_turbo_loads);
    read_bool_key(t, "offer_turbo_loads", rc.offer_turbo_loads, &rc.has_offer_turbo_loads);
    read_bool_key(t, "turbo_audio_sink", rc.turbo_audio_sink);
    read_bool_key(t, "idle_skip", rc.idle_skip);
    read_bool_key(t, "card_unstick", rc.card_unstick);
    // For both command keys, an empty text leaves the flag false, so giving "" has the same effect
    // on it as having no command.
    read_text_key(t, "overlay_autocompile_cmd", rc.overlay_autocompile_cmd,
                  rc.has_overlay_autocompile_cmd);
    read_text_key(t, "overlay_autocompile_cmd_tcc", rc.overlay_autocompile_cmd_tcc,
                  rc.has_overlay_autocompile_cmd_tcc);
    read_string_key(t, "overlay_backend", rc.overlay_backend);
    with(t, "overlay_native_block", [&](const toml::value& v) {
        append_hex_list(v, "runtime.overlay_native_block", rc.overlay_native_block);
    });
}

void read_timing(const toml::value& t, RuntimeConfig& rc) {
    // Set as soon as the table exists, even an empty one, so the flag says nothing about which
    // keys were given.
    rc.has_timing_table = true;
    // The mode is lowered but not compared with a list of names here, so an unknown word is stored
    // without an error.
    with(t, "mode", [&](const toml::value& v) { rc.timing_mode = to_lower_ascii(read_string(v)); });
    for (const auto& field : {std::pair<const char*, uint32_t*>{"extra_early", &rc.extra_early},
                              {"extra_late", &rc.extra_late}}) {
        // Named copies, not a structured binding: lambdas capture those only from C++20 on in
        // every compiler.
        const char* key = field.first;
        uint32_t* member = field.second;
        with(t, key, [&](const toml::value& v) {
            const int64_t frames = read_integer(v);
            // Checked while still a signed 64-bit number, so -1 is refused and reported as -1
            // instead of wrapping in the unsigned field. Both 0 and 60 are accepted.
            if (frames < 0 || frames > 60)
                fail(fmt::format("[vostrel_timing] {} out of range (0..60): {}", key, frames));
            *member = static_cast<uint32_t>(frames);
        });
    }
}

void read_video(const toml::value& t, RuntimeConfig& rc) {
    read_ranged_key(t, "supersampling", 1, 4, "[video] supersampling out of range (1..4): {}",
                    rc.supersampling);
    read_bool_key(t, "antialiasing", rc.antialiasing);
    with(t, "texture_filtering", [&](const toml::value& v) {
        // named yields 0 or 1 here, and the comparison turns that into the flag: true for
        // "bilinear", false for "nearest". Any other text throws before the assignment.
        rc.texture_filtering =
            named(read_string(v), {{"nearest", 0}, {"bilinear", 1}},
                  "[video] texture_filtering must be \"nearest\" or \"bilinear\": {}") == 1;
    });
    with(t, "fmv_filter", [&](const toml::value& v) {
        // The stored number is the one paired with the name in this list, so reordering the pairs
        // is harmless but renumbering them changes what readers of the field see.
        rc.fmv_filter =
            named(read_string(v), {{"nearest", 0}, {"bilinear", 1}, {"sharp", 2}, {"bicubic", 3}},
                  "[video] fmv_filter must be \"nearest\", \"bilinear\", \"sharp\" or "
                  "\"bicubic\": {}");
    });
    with(t, "renderer", [&](const toml::value& v) {
        rc.renderer = named(read_string(v), {{"software", 0}, {"opengl", 1}, {"vulkan", 2}},
                            "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": {}");
    });
    read_bool_key(t, "offer_vulkan", rc.offer_vulkan);
    read_bool_key(t, "geometry_correction", rc.geometry_correction);
    read_bool_key(t, "perspective_texturing", rc.perspective_texturing);
    read_bool_key(t, "pgxp_cpu_mode", rc.pgxp_cpu_mode);
    with(t, "pgxp_tolerance", [&](const toml::value& v) { rc.pgxp_tolerance = read_float(v); });
    with(t, "crt_filter", [&](const toml::value& v) {
        rc.crt_filter =
            named(read_string(v), {{"raw", 0}, {"crt", 1}, {"composite", 2}, {"trinitron", 3}},
                  "[video] crt_filter must be \"raw\"|\"crt\"|\"composite\"|"
                  "\"trinitron\": {}");
    });
    read_bool_key(t, "auto_skip_fmv", rc.auto_skip_fmv);
    read_bool_key(t, "offer_skip_fmv", rc.offer_skip_fmv);
    // Guest addresses and counts the movie skip writes; only their low 32 bits mean anything.
    with(t, "fmv_skip_total_table",
         [&](const toml::value& v) { rc.fmv_skip_total_table = uint32_t(read_integer(v)); });
    with(t, "fmv_skip_movie_id",
         [&](const toml::value& v) { rc.fmv_skip_movie_id = uint32_t(read_integer(v)); });
    with(t, "fmv_skip_end_total",
         [&](const toml::value& v) { rc.fmv_skip_end_total = uint32_t(read_integer(v)); });
    read_bool_key(t, "fmv_skip_no_xa", rc.fmv_skip_no_xa);
    with(t, "fmv_skip_no_xa_hold", [&](const toml::value& v) {
        rc.fmv_skip_no_xa_hold = uint32_t(read_integer(v));
        if (rc.fmv_skip_no_xa_hold < 4 || rc.fmv_skip_no_xa_hold > 3600)
            fail("[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks");
    });
    read_bool_key(t, "low_latency_input", rc.low_latency_input);
    with(t, "vsync", [&](const toml::value& v) {
        // "on" and "vsync" both store 1, "off" and "immediate" both store 0, and "adaptive" stores
        // -1, so the field has to be signed.
        rc.vsync = named(read_string(v),
                         {{"on", 1}, {"vsync", 1}, {"off", 0}, {"immediate", 0}, {"adaptive", -1}},
                         "[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\": {}");
    });
    read_bool_key(t, "frame_interpolation", rc.frame_interpolation);
    with(t, "frame_interpolation_fps", [&](const toml::value& v) {
        const int64_t fps = read_integer(v);
        // Zero is let through as a special value. Otherwise 60 and -1 are refused and 90 is the
        // lowest rate accepted, while the upper limit keeps the cast below from losing bits.
        if (fps != 0 && (fps < 90 || fps > INT32_MAX))
            fail("[video] frame_interpolation_fps must be 0 (display) or >= 90");
        rc.frame_interpolation_fps = static_cast<int32_t>(fps);
    });
    read_bool_key(t, "offer_frame_interpolation", rc.offer_frame_interpolation);
    with(t, "aspect_ratio", [&](const toml::value& v) {
        const std::string text = read_string(v);
        // The parser receives both fields by reference. When it reports failure the exception
        // abandons the whole config, so a half-written ratio cannot reach the caller.
        if (!parse_aspect_ratio(text, rc.aspect_w, rc.aspect_h))
            fail(fmt::format("[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no "
                             "wider than 32:9 (e.g. \"4:3\", \"16:9\"): {}",
                             text));
    });
}

void read_audio(const toml::value& t, RuntimeConfig& rc) {
    read_ranged_key(t, "buffer_ms", 30, 500, "[audio] buffer_ms out of range (30..500): {}",
                    rc.buffer_ms);
    read_bool_key(t, "spu_hq", rc.spu_hq);
}

// Several keys write the same two mode fields, so the order of the calls below decides which one
// wins. The flag for pad modes is shared and does not tell which player was configured.
void read_controller(const toml::value& t, RuntimeConfig& rc) {
    // The two booleans choose the players a key writes to, which lets one lambda serve the shared
    // key and both single-player keys.
    const auto analog_flag = [&](const char* key, bool p1, bool p2) {
        with(t, key, [&](const toml::value& v) {
            const int32_t mode = read_bool(v) ? kPadModeAnalog : kPadModeDigital;
            if (p1) rc.p1_mode = mode;
            if (p2) rc.p2_mode = mode;
            rc.has_pad_modes = true;
        });
    };
    const auto mode_name = [&](const char* key, bool p1, bool p2) {
        with(t, key, [&](const toml::value& v) {
            const int32_t mode = pad_mode_from_string(read_string(v), kPadModeAnalog);
            if (p1) rc.p1_mode = mode;
            if (p2) rc.p2_mode = mode;
            rc.has_pad_modes = true;
        });
    };
    // Later calls overwrite earlier ones. With default_analog true and p1_analog false, player one
    // is digital and player two analog. Adding default_mode replaces both of those, and p1_mode or
    // p2_mode then has the last word for its player.
    analog_flag("default_analog", true, true);
    analog_flag("p1_analog", true, false);
    analog_flag("p2_analog", false, true);
    mode_name("default_mode", true, true);
    mode_name("p1_mode", true, false);
    mode_name("p2_mode", false, true);
    // An empty device text counts as no device, so the flag becomes false for it just as when the
    // key is missing.
    read_text_key(t, "p1_device", rc.p1_device, rc.has_p1_device);
    read_text_key(t, "p2_device", rc.p2_device, rc.has_p2_device);
    read_bool_key(t, "lock_mode", rc.lock_mode);
    read_bool_key(t, "lock_device", rc.lock_device);
    read_ranged_key(t, "deadzone", 0, 32767, "[controller] deadzone out of range (0..32767): {}",
                    rc.deadzone, &rc.has_deadzone);
    read_ranged_key(t, "multitap_port", 1, 2, "[controller] multitap_port must be 1 or 2, got {}",
                    rc.multitap_port, &rc.has_multitap_port);
    read_bool_key(t, "multitap_analog", rc.multitap_analog, &rc.has_multitap_analog);
    read_bool_key(t, "legacy_pad_config", rc.legacy_pad_config);
    read_ranged_key(t, "anti_deadzone", 0, 32767,
                    "[controller] anti_deadzone out of range (0..32767): {}", rc.anti_deadzone,
                    &rc.has_anti_deadzone);
}

} // namespace

// The tables are looked up by name in this fixed order, whatever their order in the document.
// Localization must come before runtime, so that the language key in the runtime table wins. A
// missing table leaves its defaults, and any bad value throws, so the caller gets either a
// complete config or none.
RuntimeConfig parse_runtime_block(const toml::value& document, const fs::path& project_root) {
    RuntimeConfig rc;
    with(document, "localization", [&](const toml::value& t) { read_localization(t, rc); });
    with(document, "runtime", [&](const toml::value& t) { read_runtime(t, project_root, rc); });
    with(document, "vostrel_timing", [&](const toml::value& t) { read_timing(t, rc); });
    with(document, "video", [&](const toml::value& t) { read_video(t, rc); });
    with(document, "audio", [&](const toml::value& t) { read_audio(t, rc); });
    with(document, "controller", [&](const toml::value& t) { read_controller(t, rc); });
    return rc;
}

} // namespace CorvaneV4
