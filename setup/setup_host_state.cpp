// The setup host's state and the helpers every piece of it shares.
#include "setup/setup_host_internal.h"

#include "setup/launcher_text.h"

#include "config/env_switch.h"
#include "platform/exe_path.h"
#include "platform/process_env.h"
#include "platform/spawn.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>

// Holds the state the setup steps share, mostly as fixed character buffers in which an empty
// string means "not known", plus the path, file and process helpers built around them.
// codegen_config_usable must accept a config before codegen_take_config copies its names. Values
// that must stay exact go through host_store, which stores the whole text or nothing. The path
// helpers work on text alone, except those that ask the file system whether something exists or is
// the same file.
const CodegenHostConfig* g_cfg = nullptr;
char g_project_root[kHostRootCap];
char g_display[128];
char g_cmake_target[256];
char g_exe_basename[256];
char g_exe_path[kHostPathCap];
bool g_relaunch_is_helper = false;
bool g_ready = false;
char g_cli_path[kHostPathCap];
char g_game_toml[kHostPathCap];
char g_python[kHostToolCap];
char g_cmake[kHostToolCap];
char g_build_dir[kHostPathCap];
char g_helper_path[kHostPathCap];
// The absolute folder activate_toolchain_path last put on PATH; empty when it found no usable
// pack.
char g_toolchain_bin[kHostBinCap];
// Tried before any other place by resolve_toolchain_bin, which is how a freshly installed pack
// gets chosen.
char g_cli_toolchain_bin[kHostBinCap];
char g_wizard_bios[kHostPathCap];
bool g_wizard_bios_explicit = false;
// The first note set is kept until host_toolchain_is_ready clears it at the start of a new check.
char g_tc_repair_note[320];
char g_module_path_override[kHostPathCap];
#ifndef CORVANE_SYSTEM_BUILD_TOOLS
#define CORVANE_SYSTEM_BUILD_TOOLS 1
#endif
bool g_system_build_tools = CORVANE_SYSTEM_BUILD_TOOLS != 0;

void setup_host_reset_state() {
    g_cfg = nullptr;
    g_relaunch_is_helper = false;
    g_ready = false;
    g_wizard_bios_explicit = false;
    g_system_build_tools = CORVANE_SYSTEM_BUILD_TOOLS != 0;
    // Each character buffer above is listed here; a new one must be added too, or its old value
    // survives a reset. Clearing the first character is enough, since that is what readers test.
    for (char* field :
         {g_project_root, g_display, g_cmake_target, g_exe_basename, g_exe_path, g_cli_path,
          g_game_toml, g_python, g_cmake, g_build_dir, g_helper_path, g_toolchain_bin,
          g_cli_toolchain_bin, g_wizard_bios, g_tc_repair_note, g_module_path_override})
        field[0] = '\0';
}

// Stores value only if it fits with its terminator: a buffer of 8 takes 7 characters. A refusal
// empties the buffer, so neither a cut path nor the previous value can be mistaken for the result.
// Text with an embedded NUL is refused because C readers would see only its first part.
bool host_store(char* buffer, size_t capacity, const std::string& value) {
    if (capacity == 0) return false;
    if (value.size() >= capacity || value.find('\0') != std::string::npos) {
        buffer[0] = '\0';
        return false;
    }
    std::memcpy(buffer, value.c_str(), value.size() + 1);
    return true;
}

bool codegen_config_usable(const CodegenHostConfig* config) {
    return config != nullptr && config->cmake_target != nullptr &&
           config->cmake_target[0] != '\0' && config->exe_basename != nullptr &&
           config->exe_basename[0] != '\0';
}

void codegen_take_config(const CodegenHostConfig* config) {
    // Only the pointer is kept, so the config must outlive every use of g_cfg.
    g_cfg = config;
    // Over-long names are cut rather than dropped: they only label things.
    std::snprintf(g_display, sizeof g_display, "%s", cfg_text(config->game_title, "Game").c_str());
    std::snprintf(g_cmake_target, sizeof g_cmake_target, "%s", config->cmake_target);
    std::snprintf(g_exe_basename, sizeof g_exe_basename, "%s", config->exe_basename);
}

std::string cfg_text(const char* field, const char* fallback) {
    return field != nullptr && field[0] != '\0' ? std::string(field) : std::string(fallback);
}

namespace {

bool is_sep(char c) {
    return c == '/' || c == '\\';
}

} // namespace

// Pure concatenation: an absolute b does not replace a, so "/a" and "/b" give "/a//b".
std::string join_path(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    return is_sep(a.back()) ? a + b : a + "/" + b;
}

// Drops trailing separators, then the last name, then the separators before it: "/usr/bin/" gives
// "/usr", "/usr" gives "/" and "game" gives ".". Since "/" and "." return themselves, a loop that
// climbs can stop when the parent equals the folder.
std::string path_parent(const std::string& path) {
    size_t end = path.size();
    while (end > 0 && is_sep(path[end - 1]))
        --end;
    if (end == 0) return path.empty() ? "." : "/"; // the root is its own parent
    while (end > 0 && !is_sep(path[end - 1]))
        --end;
    const bool absolute = is_sep(path[0]);
    while (end > 0 && is_sep(path[end - 1]))
        --end;
    if (end == 0) return absolute ? "/" : ".";
    return path.substr(0, end);
}

std::string path_leaf(const std::string& path) {
    size_t end = path.size();
    while (end > 0 && is_sep(path[end - 1]))
        --end;
    size_t start = end;
    while (start > 0 && !is_sep(path[start - 1]))
        --start;
    return path.substr(start, end - start);
}

bool path_is_file(const std::string& path) {
    struct stat st {};
    // Anything that exists and is not a directory passes. stat follows links, so a dangling link
    // does not.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool path_is_dir(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Normalises the text without resolving links, and the path need not exist: "/a/b/../c/" becomes
// "/a/c". path_is_under_dir relies on the missing trailing slash.
std::string path_absolute(const std::string& path) {
    if (path.empty()) return {};
    std::error_code ec;
    const std::filesystem::path abs = std::filesystem::absolute(path, ec);
    if (ec) return {};
    std::string text = abs.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

std::string env_text(const char* name) {
    return platform::env_get(name).value_or(std::string());
}

bool env_flag_set(const char* name) {
    const std::string value = env_text(name);
    return psx_switch_truth(value.c_str(), 0) != 0;
}

bool mkdir_p(const std::string& path) {
    if (path.empty() || path.size() >= 1400) return false;
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    // Judged by what is there afterwards, so a folder that already existed counts as success.
    return path_is_dir(path);
}

bool run_argv_wait(const std::vector<std::string>& argv, int* exit_code, int deadline_ms,
                   bool quiet) {
    platform::RunOptions options;
    options.deadline_ms = deadline_ms;
    options.quiet = quiet;
    const platform::RunResult r = platform::run_process(argv, options);
    // A negative code becomes 1, so a run without a real exit status cannot pass for success. The
    // return value says only that the process started; callers must check both.
    if (exit_code != nullptr) *exit_code = r.exit_code >= 0 ? r.exit_code : 1;
    return r.started;
}

bool path_is_under_dir(const std::string& path, const std::string& folder) {
    const std::string p = path_absolute(path);
    const std::string f = path_absolute(folder);
    if (p.empty() || f.empty() || p.size() >= 1400 || f.size() >= 1400) return false;
    if (p.compare(0, f.size(), f) != 0) return false;
    // A shared prefix must end at a folder boundary: "/opt/pack2" starts with "/opt/pack", but the
    // next character is '2', so it is not inside. The folder itself counts as inside, and "/"
    // needs its own case because it already ends in the separator.
    return p.size() == f.size() || f == "/" || p[f.size()] == '/';
}

bool host_paths_same_file(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    if (a.empty() || b.empty() || ::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0)
        return false;
    // Device and inode together identify a file, so two names joined by a link compare equal.
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string host_module_path() {
    const std::string path =
        g_module_path_override[0] != '\0' ? g_module_path_override : platform::executable_path();
    // A path too long for the host's buffers is reported as unknown, which resolve_host_exe_dir
    // turns into a failure.
    return path.size() < kHostPathCap ? path : std::string();
}

bool resolve_host_exe_dir(std::string* out) {
    const std::string module = host_module_path();
    if (module.empty()) return false;
    const std::string dir = path_parent(module);
    if (dir.size() >= kHostRootCap) return false;
    *out = dir;
    return true;
}

void codegen_log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    lm_log_prefixed("corvane-codegen: ", format, args);
    va_end(args);
}
