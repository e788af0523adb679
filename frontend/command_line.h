#pragma once
// The program's command line: what it asks for before anything is loaded.
#include "state/netplay.h"

#include <cstdio>
#include <optional>
#include <string>

struct StartupOptions {
    std::string bios_path = "bios/SCPH1001.BIN";
    bool bios_selected = false; // named on the command line (or later by settings.toml)
    std::optional<std::string> game_path;
    std::optional<std::string> disc_path;
    std::optional<std::string> memcard_dir;
    int renderer = -1; // -1 none requested, 0 software, 1 OpenGL, 2 Vulkan
    std::optional<std::string> window_title;
    bool force_launcher = false;
    bool no_launcher = false; // --no-launcher, --headless or PSX_HEADLESS
    bool headless = false;    // --headless or PSX_HEADLESS
    int debug_port = 0;       // --debug-port N: the debug server is wanted on that port
};

enum class CommandLineStatus {
    run,           // start-up goes on
    help,          // usage was asked for
    help_switches, // the table of environment switches was asked for
    error,         // an unknown option, one without its value or a bad port; `error` says which
};

struct CommandLineResult {
    CommandLineStatus status = CommandLineStatus::run;
    std::string error;
};

// Parses argv[1..argc-1] into `options` and the netplay fields of `netplay`. An option and its
// value are two arguments; a bare argument names the BIOS (a second one is reported on
// standard error and ignored). Numbers are read like atoi, except the debug port, which must be
// a whole number in 1..65535.
CommandLineResult parse_command_line(int argc, const char* const* argv, StartupOptions& options,
                                     PsxNetplayConfig& netplay);
// The value of --game as parse_command_line would take it (the last one given), found without
// parsing anything else or reporting anything.
std::optional<std::string> command_line_game_path(int argc, const char* const* argv);
// PSX_HEADLESS set, not empty and not beginning with "0" works like --headless.
void apply_headless_env(StartupOptions& options);
void print_usage(std::FILE* out);
// The table of environment switches: name, type, default, scope and description of each.
void print_switches(std::FILE* out);
