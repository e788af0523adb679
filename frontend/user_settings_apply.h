#pragma once
// The player's settings.toml laid over the project's values at start-up, then the features
// mods own taken back, then the PSX_ switches, then the command line's folder of writable
// state.
#include "config/user_settings.h"
#include "frontend/session_values.h"

#include <filesystem>
#include <string>

// A hotkey pad code is kept when it is 0 (unbound), 1..26, 100..111 or above 1000; anything
// else becomes `fallback`.
int32_t checked_pad_code(int32_t code, int32_t fallback);

// Reads settings.toml at `path`. A file with a TOML syntax error is renamed to "<path>.bad"
// (replacing an older one) and reported; the defaults are returned then.
CorvaneV4::UserSettings read_user_settings_at_startup(const std::filesystem::path& path);

// Copies every present key into the globals and `session` (the command line's BIOS and disc
// win), then applies the project's controller lock.
void apply_user_settings(const CorvaneV4::UserSettings& settings, const ProjectValues& project,
                         const StartupOptions& options, SessionValues& session);
// Puts back the features that mods own: movie skip, load acceleration, frame interpolation and
// a display aspect other than 4:3.
void apply_mod_owned_resets();
// PSX_LOW_LATENCY_INPUT, PSX_VSYNC, PSX_SMOOTH_60FPS, PSX_FRAME_INTERPOLATION and
// PSX_FRAME_INTERPOLATION_FPS, each only when set.
void apply_settings_env_overrides();

// The --memcard-dir value as a folder: a relative one lies below `base` (the program passes the
// current folder, as a user typing a relative path expects).
std::filesystem::path memcard_dir_from_option(const std::string& value,
                                              const std::filesystem::path& base);
// Makes `value` (relative to `base`) the writable-state directory and clears both card paths;
// with `create`, also creates it and reports. False when it cannot be created (reported on
// standard error).
bool apply_memcard_dir_option(const std::string& value, const std::filesystem::path& base,
                              SessionValues& session, bool create);

// Arms the persistent game options of game_options.toml beside the project file.
void arm_game_options(const std::filesystem::path& project_file,
                      const std::filesystem::path& state_dir, const std::string& game_id);
