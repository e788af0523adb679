#pragma once
// Whether the player sees the launcher, and what main does with its result.
#include "frontend/launcher_results.h"

#include <filesystem>
#include <string>

class OverlayWorkerThread;
struct StartupOptions;

// --launcher wins; otherwise the launcher is skipped for --no-launcher, --headless or
// PSX_HEADLESS (`no_launcher`), for PSX_NO_LAUNCHER set to anything (even "0" or empty), and
// for settings.toml's skip_launcher.
bool launcher_should_run(bool force_launcher, bool no_launcher, bool no_launcher_env_set,
                         bool settings_skip);
// The same, reading PSX_NO_LAUNCHER from the environment.
bool launcher_should_run(const StartupOptions& options, const SessionValues& session);

// What the hand-off needs besides the session and the project.
struct LauncherHandoffInputs {
    const char* argv0 = nullptr;
    std::filesystem::path exe_dir;
    std::filesystem::path config_dir;         // config.ini and keybinds.ini
    const std::string* disc_option = nullptr; // --disc, or null
};

// Opens the launcher on the session's values and waits for the player: fills the launcher's
// records, checks the BIOS and disc it is handed and runs the window (kLauncherNoWindow without
// a display).
LauncherRun launcher_handoff(const SessionValues& session, const ProjectValues& project,
                             const LauncherHandoffInputs& inputs);

struct LauncherOutcome {
    bool go_on = true; // false: main returns exit_code
    int exit_code = 0;
};

// Acts on the launcher's result: closed ends with 0, a relaunch that returns ends with 1, Play
// takes the choices back (and saves settings.toml), anything else goes on unchanged. The
// overlay worker is joined before leaving.
LauncherOutcome act_on_launcher_result(const LauncherRun& run, const ProjectValues& project,
                                       const LauncherCopyBackContext& context,
                                       SessionValues& session, OverlayWorkerThread& worker);
