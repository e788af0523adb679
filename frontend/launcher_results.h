#pragma once
// The launcher's answer: what the player chose when pressing Play, taken back into the session
// and settings.toml. The fields are those of the launcher's settings record that the host
// reads back.
#include "config/user_settings.h"
#include "frontend/session_values.h"
#include "setup/launcher_c_api.h"
#include "state/netplay.h"

#include <cstdint>
#include <filesystem>
#include <string>

struct ProjectValues;

enum LauncherResult {
    kLauncherPlay = 0,
    kLauncherClosed = 1,
    kLauncherNoWindow = 2, // and any value not listed here
    kLauncherRelaunch = 3,
};

// A netplay session the launcher's lobby asks the host to start.
struct LauncherNetplayRequest {
    int32_t active = 0;
    int32_t slot = 0;
    int32_t input_player = 0;
    std::string bind, peer;
    uint32_t session = 0;
    int32_t delay = 0, prediction = 0;
    int32_t force_turn = 0, transport_lan = 0, rollback = 0;
    int32_t slots = 0;
    uint32_t mask = 0;
};

struct LauncherAnswer {
    std::string disc; // the output buffer: the effective disc path, or empty
    std::string player_name;
    int32_t fullscreen = 0;
    int32_t skip_launcher = 0;
    int32_t aspect = 0; // 0 4:3, 1 16:9, 2 21:9
    int32_t texture_filtering = 0;
    int32_t fmv_filter = 1;            // 1 nearest .. 4 bicubic
    int32_t player_source[2] = {1, 0}; // 0 none, 1 keyboard, 2 gamepad
    std::string pad_guid[2];
    int32_t pad_mode[2] = {1, 1};
    int32_t deadzone_pct[2] = {10, 10};
    int32_t window_width = 1280;
    int32_t renderer = 1;
    int32_t supersampling = 1;
    int32_t antialiasing = 0;
    int32_t geometry_correction = 0, perspective_texturing = 0;
    int32_t crt_filter = 0;
    int32_t frame_interpolation = 0, frame_interpolation_fps = 0;
    int32_t frequency = 44100;
    int32_t spu_hq = 0;
    int32_t rewind_depth = 50, rewind_interval = 15;
    int32_t rewind_pad = 1272, save_state_menu_pad = 2040;
    int32_t auto_skip_fmv = 0, turbo_loads = 0;
    int32_t volume = 100;
    std::string bios_path;
    int32_t memcard_enabled[2] = {1, 1};
    std::string memcard_path[2];
    int32_t multitap = 1, multitap_analog = 1;
    int32_t language = 0; // index into the project's language list
    LauncherNetplayRequest netplay;
};

// The device text without surrounding white space, lower-cased.
std::string normalize_launcher_device(const std::string& text);

// The answer as the launcher leaves it in its settings record (players 1 and 2 only) and its
// output buffer (the effective disc path, possibly empty).
LauncherAnswer launcher_answer_from_record(const RecompLauncherCSettings& record,
                                           const char* disc_out);

// The settings record the launcher's answer completes and settings.toml receives: the
// session's present values, without the keys the launcher does not own.
CorvaneV4::UserSettings seed_settings_record(const SessionValues& session);

// Where the answer goes besides the session.
struct LauncherCopyBackContext {
    const char* argv0 = nullptr;                    // resolves the BIOS path against the executable
    std::filesystem::path config_dir;               // holds bios.cfg, disc.cfg and settings.toml
    const char* project_file = nullptr;             // null without a project file
    const std::string* command_line_bios = nullptr; // --bios, or null when not given
    PsxNetplayConfig* netplay = nullptr;
};

// Play: copies the answer into `record`, the session and the globals, remembers the BIOS and
// disc, and saves settings.toml in the program's settings folder. Only what the player chose in
// the launcher is saved: values of the command line (--bios, --memcard-dir) serve this session
// and the file keeps its own.
void apply_launcher_play(const LauncherAnswer& answer, const ProjectValues& project,
                         const LauncherCopyBackContext& context, CorvaneV4::UserSettings& record,
                         SessionValues& session);
