#pragma once
// Where the program keeps its own files. Beside the executable while that folder can be written
// (a portable install: everything travels with the program); otherwise, as for a program
// installed where the user cannot write, the user's own folders: $XDG_CONFIG_HOME/corvane for
// what the player chose and $XDG_DATA_HOME/corvane for what the program keeps.
#include <filesystem>

struct ProgramFolders {
    // settings.toml, keybinds.ini, input.ini, config.ini, bios.cfg, disc.cfg
    std::filesystem::path config;
    // mods/, memory cards, savestates, game options and the diagnostics folder
    std::filesystem::path state;
    bool portable = true; // both are the executable's folder
};

// The folders of a program in `exe_dir`, as the environment names them now. Nothing is made.
// Without XDG_CONFIG_HOME (or XDG_DATA_HOME) set to an absolute path, ~/.config (~/.local/share)
// stands in; without a home folder, the account's.
ProgramFolders program_folders_for(const std::filesystem::path& exe_dir);

// Whether this user may make files in `dir` (an existing folder).
bool writable_folder(const std::filesystem::path& dir);
