#pragma once
// The session's own values for the rest of start-up: what the player chose (settings.toml,
// then the launcher) over the project's defaults, with the command line winning.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

struct ProjectValues;
struct StartupOptions;

struct SessionValues {
    std::string bios_path;
    bool bios_selected = false; // named explicitly: command line, settings.toml or launcher
    std::optional<std::filesystem::path> disc_path;   // the configured disc
    std::optional<std::filesystem::path> memcard_dir; // the writable-state directory
    std::filesystem::path card[2];                    // empty: the default name in memcard_dir
    bool card_enabled[2] = {true, true};
    bool multitap = true;
    bool multitap_analog = true;
    bool multitap_analog_locked = false; // the project forces digital pads
    bool fast_boot = false;
    bool bios_hle = false;
    bool skip_launcher = false;
    bool settings_named_renderer = false;
    std::string player_name;
    std::string lobby_url;
    std::string language;
    std::string window_title;
    std::string device[2];
    int32_t pad_mode[2] = {1, 1};
    int32_t deadzone[2] = {3277, 3277};
    int32_t controller_deadzone = 3277;
};

// The session before the player's settings: the project's values and the command line's.
SessionValues session_from_project(const ProjectValues& project, const StartupOptions& options);
