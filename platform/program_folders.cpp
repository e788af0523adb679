#include "platform/program_folders.h"

#include "platform/process_env.h"

#include <pwd.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

fs::path home_folder() {
    const char* home = platform::env_read("HOME");
    if (home && home[0] == '/') return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
        return pw->pw_dir;
    return {};
}

// An XDG base folder: the variable when it holds an absolute path (XDG's base-directory rules
// ignore a relative one), else `fallback` under the home folder.
fs::path base_folder(const char* variable, const char* fallback) {
    const char* given = platform::env_read(variable);
    if (given && given[0] == '/') return given;
    const fs::path home = home_folder();
    return home.empty() ? fs::path() : home / fallback;
}

} // namespace

// access() asks the kernel what this user may do, so a read-only mount, an immutable folder
// and permission bits all count; an administrator passes where the bits alone would refuse.
bool writable_folder(const fs::path& dir) {
    std::error_code ec;
    return fs::is_directory(dir, ec) && access(dir.c_str(), W_OK | X_OK) == 0;
}

ProgramFolders program_folders_for(const fs::path& exe_dir) {
    ProgramFolders f;
    f.config = f.state = exe_dir;
    if (writable_folder(exe_dir)) return f;
    const fs::path config = base_folder("XDG_CONFIG_HOME", ".config");
    const fs::path data = base_folder("XDG_DATA_HOME", ".local/share");
    // With no home at all there is nowhere better: the executable's folder stays.
    if (config.empty() || data.empty()) return f;
    f.config = config / "corvane";
    f.state = data / "corvane";
    f.portable = false;
    return f;
}
