#pragma once
// The program's window as the program itself names it, and the desktop tools that drive it.
// The program writes its window's X id into its freeze heartbeat (`window_id`), rewritten every
// tenth of a second; a test reads it there rather than searching the display, where a window
// another client is closing can make a tool fail halfway through its walk.
#include "tests/support/command_output.h"
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <string>

// A member of the heartbeat file at `path`; -1 while the file or the member is not there.
inline long heartbeat_member(const std::filesystem::path& path, const char* member) {
    const std::string text = read_file_bytes(path);
    const std::string key = std::string("\"") + member + "\": ";
    const size_t at = text.find(key);
    return at == std::string::npos ? -1 : std::atol(text.c_str() + at + key.size());
}

// The X id of the program's window as its heartbeat at `path` gives it; 0 while it has none.
inline unsigned long program_window(const std::filesystem::path& heartbeat) {
    const long id = heartbeat_member(heartbeat, "window_id");
    return id > 0 ? static_cast<unsigned long>(id) : 0;
}

// Runs a desktop tool (xdotool, import, xwininfo) on the display; true when it succeeded. The
// desktop can refuse a request for its own reasons (an X error over a window some other client
// changed meanwhile): a failed tool is run once more, unless running it twice would do its work
// twice (a key typed), and a last failure is the tool's, which `why` says in those words so that
// no one reads it as the program's.
inline bool desktop_tool(const std::string& command, std::string* why = nullptr, int attempts = 2) {
    for (int attempt = 0; attempt < attempts; ++attempt)
        if (std::system(command.c_str()) == 0) return true;
    if (why) *why = "the desktop tool failed, not the program: " + command;
    return false;
}

// The output of a desktop tool, run once more when it failed or said nothing.
inline std::string desktop_tool_output(const std::string& command) {
    std::string out = command_output(command);
    if (out.empty()) out = command_output(command);
    return out;
}
