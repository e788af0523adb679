#include "frontend/command_line.h"

#include "config/switch_table.h"
#include "config/env_switch.h"
#include "frontend/startup_env.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void copy_address(char (&field)[64], const char* value) {
    std::strncpy(field, value, sizeof field - 1);
    field[sizeof field - 1] = '\0';
}

// Options with a value: store it. Returns false when `name` is none of them.
bool take_value(const char* name, const char* value, StartupOptions& o, PsxNetplayConfig& net) {
    if (!std::strcmp(name, "--bios")) {
        o.bios_path = value;
        o.bios_selected = true;
    } else if (!std::strcmp(name, "--game")) {
        o.game_path = value;
    } else if (!std::strcmp(name, "--disc")) {
        o.disc_path = value;
    } else if (!std::strcmp(name, "--memcard-dir")) {
        o.memcard_dir = value;
    } else if (!std::strcmp(name, "--renderer")) {
        if (!std::strcmp(value, "software"))
            o.renderer = 0;
        else if (!std::strcmp(value, "opengl"))
            o.renderer = 1;
        else if (!std::strcmp(value, "vulkan"))
            o.renderer = 2;
        else
            std::fprintf(stderr,
                         "corvane: --renderer '%s' ignored (not one of software, opengl, vulkan); "
                         "the renderer comes from the project and settings.toml\n",
                         value);
    } else if (!std::strcmp(name, "--window-title")) {
        o.window_title = value;
    } else if (!std::strcmp(name, "--net-slot")) {
        net.local_slot = std::atoi(value);
        net.enabled = 1;
    } else if (!std::strcmp(name, "--net-input-player")) {
        net.input_player = std::atoi(value);
        net.enabled = 1;
    } else if (!std::strcmp(name, "--net-bind")) {
        copy_address(net.bind, value);
        net.enabled = 1;
    } else if (!std::strcmp(name, "--net-peer")) {
        copy_address(net.peer, value);
        net.enabled = 1;
    } else if (!std::strcmp(name, "--net-delay")) {
        net.input_delay = std::atoi(value);
        net.enabled = 1;
    } else if (!std::strcmp(name, "--net-session-id")) {
        net.session_id = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
        net.enabled = 1;
    } else {
        return false;
    }
    return true;
}

// A port the server cannot listen on would leave it silently off: only a whole decimal number
// in 1..65535 is taken.
bool parse_port(const char* value, int* port) {
    if (!value || *value < '0' || *value > '9') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long n = std::strtoul(value, &end, 10);
    if (errno != 0 || *end != '\0' || n < 1 || n > 65535) return false;
    *port = int(n);
    return true;
}

bool takes_value(const char* name) {
    static const char* const kNames[] = {
        "--bios",     "--game",         "--disc",          "--debug-port",       "--memcard-dir",
        "--renderer", "--window-title", "--net-slot",      "--net-input-player", "--net-bind",
        "--net-peer", "--net-delay",    "--net-session-id"};
    for (const char* n : kNames)
        if (!std::strcmp(name, n)) return true;
    return false;
}

bool take_flag(const char* name, StartupOptions& o, PsxNetplayConfig& net) {
    if (!std::strcmp(name, "--launcher"))
        o.force_launcher = true;
    else if (!std::strcmp(name, "--no-launcher"))
        o.no_launcher = true;
    else if (!std::strcmp(name, "--headless"))
        o.headless = o.no_launcher = true;
    else if (!std::strcmp(name, "--netplay"))
        net.enabled = 1;
    else
        return false;
    return true;
}

} // namespace

CommandLineResult parse_command_line(int argc, const char* const* argv, StartupOptions& options,
                                     PsxNetplayConfig& netplay) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!std::strcmp(arg, "--help") || !std::strcmp(arg, "-h"))
            return {CommandLineStatus::help, {}};
        if (!std::strcmp(arg, "--help-switches")) return {CommandLineStatus::help_switches, {}};
        if (takes_value(arg)) {
            if (i + 1 >= argc)
                return {CommandLineStatus::error, std::string("option ") + arg + " needs a value"};
            const char* value = argv[++i];
            if (!std::strcmp(arg, "--debug-port")) {
                if (!parse_port(value, &options.debug_port))
                    return {CommandLineStatus::error,
                            std::string("option --debug-port needs a port from 1 to 65535, not '") +
                                value + "'"};
                continue;
            }
            take_value(arg, value, options, netplay);
            continue;
        }
        if (take_flag(arg, options, netplay)) continue;
        if (arg[0] == '-') return {CommandLineStatus::error, std::string("unknown option ") + arg};
        if (options.bios_selected) {
            std::fprintf(stderr,
                         "corvane: ignoring unexpected positional argument after BIOS selection: "
                         "%s\n",
                         arg);
            continue;
        }
        options.bios_path = arg;
        options.bios_selected = true;
    }
    return {};
}

std::optional<std::string> command_line_game_path(int argc, const char* const* argv) {
    std::optional<std::string> game;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!takes_value(argv[i])) continue;
        if (!std::strcmp(argv[i], "--game")) game = argv[i + 1];
        ++i;
    }
    return game;
}

void apply_headless_env(StartupOptions& options) {
    if (psx_env_live_flag_or("PSX_HEADLESS", 0)) options.headless = options.no_launcher = true;
}

void print_usage(std::FILE* out) {
    std::fprintf(out, "usage: corvane [options] [bios]\n"
                      "  --bios PATH            BIOS image (a first bare argument means the same)\n"
                      "  --game PATH            the game's project file (game.toml)\n"
                      "  --disc PATH            disc image (cue/bin, iso, chd)\n"
                      "  --debug-port N         debug server on 127.0.0.1:N\n"
                      "  --memcard-dir DIR      folder of memory cards and other writable state\n"
                      "  --renderer NAME        software, opengl or vulkan\n"
                      "  --window-title TEXT    title of the game window\n"
                      "  --launcher             always show the launcher\n"
                      "  --no-launcher          skip the launcher\n"
                      "  --headless             run without a window (skips the launcher)\n"
                      "  --netplay              enable netplay\n"
                      "  --net-slot N, --net-input-player N, --net-bind ADDR, --net-peer ADDR,\n"
                      "  --net-delay N, --net-session-id N\n"
                      "                         netplay settings (each also enables netplay)\n"
                      "  --help-switches        list the environment switches\n"
                      "  -h, --help             show this text\n");
}

void print_switches(std::FILE* out) {
    std::fputs(CorvaneV4::switch_help_text().c_str(), out);
}
