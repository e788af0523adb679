#pragma once
// main's start-up, phase by phase, up to the resolution of the BIOS and the disc.
#include "frontend/disc_state_key.h"
#include "platform/program_folders.h"
#include "frontend/command_line.h"
#include "frontend/overlay_worker_thread.h"
#include "frontend/project_config_apply.h"
#include "frontend/session_values.h"
#include "state/netplay.h"

#include <filesystem>
#include <string>

// What start-up hands to the machine's construction.
struct StartupState {
    StartupOptions options;
    PsxNetplayConfig netplay{};
    ProjectValues project;
    SessionValues session;
    std::filesystem::path exe_dir;
    ProgramFolders folders;  // where the program's own files are kept
    std::string config_path; // the project file in use, empty without one
    bool project_loaded = false;
    DiscStateKey disc_key; // the mounted disc's savestate identity, set when the machine is built
    OverlayWorkerThread overlay_worker;
};

// The start-up's result when it ends the program; otherwise kStartupContinue.
constexpr int kStartupContinue = -1;

// Runs the start-up phases in order: the hand-over to a built product, crash handlers,
// command line, project file, player settings and their overrides, game options, mods, the
// overlay worker, the launcher and its result, the worker's join and the mod commit.
int run_startup(int argc, char** argv, StartupState& state);
