#pragma once
// After the launcher: the mod selection is fixed for this launch, mods and built-in plugins
// take over the features they own, the language is set, and the command line wins once more.
#include "frontend/session_values.h"
#include "state/netplay.h"

#include <filesystem>

struct StartupOptions;

// Commits (or, for netplay, clears) the selected mods, then lets plugins choose. False after
// reporting on standard error when the launch cannot go on.
bool commit_mods_for_launch(const PsxNetplayConfig& netplay, SessionValues& session);
// The command line's renderer, window title and writable-state directory (a relative one below
// `base`), applied again so that they also win over the launcher.
void reapply_command_line(const StartupOptions& options, const std::filesystem::path& base,
                          SessionValues& session);
// Load acceleration a mod chose (g_mod_load_wall_multiplier 0 or above): uncapped for 0,
// with the audio sink from 2x up.
void apply_mod_load_acceleration();
// Netplay's split-screen view (nothing to do without a netplay session).
void apply_netplay_local_viewport_aspect(bool netplay_enabled);
