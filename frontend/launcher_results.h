#pragma once
// The launcher's result, and what the player chose when pressing Play taken back into the
// session and settings.toml.
#include "config/user_settings.h"
#include "frontend/session_values.h"
#include "setup/launcher_c_api.h"
#include "setup/launcher_result.h"
#include "state/netplay.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

struct ProjectValues;

// What one launcher run hands back: how it ended and, after play or a relaunch, the launcher's
// settings record as it committed it and the disc it chose.
struct LauncherRun {
    LauncherResult result = kLauncherNoWindow;
    std::unique_ptr<RecompLauncherCSettings> chosen; // set for play and relaunch only
    std::string disc;                                // the effective disc path, or empty
};

// The launcher's return value as a result; a value it does not define counts as no window.
LauncherResult launcher_result_from_code(int code);

// The device text without surrounding white space, lower-cased.
std::string normalize_launcher_device(const std::string& text);

// The settings record the launcher's choices complete and settings.toml receives: the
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

// Play: completes the session's settings record with the launcher's choices (players 1 and 2
// only) and the chosen disc, and turns that one record into the session, the globals, bios.cfg,
// disc.cfg and settings.toml in the program's settings folder. Only what the player chose in
// the launcher is saved: values of the command line (--bios, --memcard-dir) serve this session
// and the file keeps its own.
void apply_launcher_play(const RecompLauncherCSettings& chosen, const std::string& disc,
                         const ProjectValues& project, const LauncherCopyBackContext& context,
                         SessionValues& session);
