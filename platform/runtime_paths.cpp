#include "platform/runtime_paths.h"

#include "platform/process_env.h"

#include <cctype>
#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool exists_here(const fs::path& p) {
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    return st.type() != fs::file_type::none && st.type() != fs::file_type::not_found;
}

fs::path absolute_or_empty(const fs::path& p) {
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    return ec ? fs::path() : a;
}

bool is_slash(char c) {
    return c == '/' || c == '\\';
}

} // namespace

bool path_is_absolute(const fs::path& path) {
    const std::string& s = path.native();
    if (!s.empty() && s[0] == '/') return true;
    if (s.size() >= 2 && is_slash(s[0]) && is_slash(s[1])) return true;
    return s.size() >= 3 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':' &&
           is_slash(s[2]);
}

fs::path exe_dir_from_argv(const char* argv0) {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && !self.empty()) return self.parent_path();
    if (const char* appimage = platform::env_read("APPIMAGE"); appimage && appimage[0])
        return absolute_or_empty(appimage).parent_path();
    if (argv0 && argv0[0]) {
        const fs::path dir = absolute_or_empty(argv0).parent_path();
        if (!dir.empty()) return dir;
    }
    return ".";
}

fs::path find_upward(const fs::path& start, const std::string& name) {
    std::error_code ec;
    fs::path dir = fs::absolute(start, ec);
    if (ec) dir = fs::current_path(ec);
    if (!fs::is_directory(dir, ec)) dir = dir.parent_path();
    for (;;) {
        if (exists_here(dir / name)) return dir;
        fs::path parent = dir.parent_path();
        if (parent.empty() || parent == dir) return {};
        dir = std::move(parent);
    }
}

fs::path resolve_existing_runtime_path_from(const std::string& name, const fs::path& exe_dir) {
    if (name.empty()) return {};
    if (exists_here(name)) return absolute_or_empty(name);
    if (path_is_absolute(name)) return {};
    if (exists_here(exe_dir / name)) return absolute_or_empty(exe_dir / name);
    const fs::path up = find_upward(exe_dir, name);
    return up.empty() ? fs::path() : absolute_or_empty(up / name);
}

fs::path resolve_existing_runtime_path(const char* name, const char* argv0) {
    if (!name || !name[0]) return {};
    return resolve_existing_runtime_path_from(name, exe_dir_from_argv(argv0));
}
