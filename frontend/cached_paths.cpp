#include "frontend/cached_paths.h"

#include "config/bios_rom.h"
#include "platform/runtime_paths.h"
#include "platform/atomic_file.h"
#include "platform/program_folders.h"

#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

fs::path path_absolute_or_same(const fs::path& p) {
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    return ec ? p : a;
}

bool path_exists_quietly(const fs::path& p) {
    std::error_code ec;
    return !p.empty() && fs::exists(p, ec);
}

fs::path sidecar_cfg_path(const char* argv0, const std::string& name) {
    return program_folders_for(exe_dir_from_argv(argv0)).config / name;
}

fs::path read_cached_path(const char* argv0, const std::string& name) {
    std::ifstream in(sidecar_cfg_path(argv0, name));
    std::string line;
    if (!in || !std::getline(in, line)) return {};
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

void write_cached_path(const char* argv0, const std::string& name, const fs::path& path) {
    write_cached_path_file(sidecar_cfg_path(argv0, name), path);
}

void write_cached_path_file(const fs::path& file, const fs::path& path) {
    platform::write_file_atomic(file.string(), path.string() + "\n");
}

fs::path resolve_bios_path(const std::string& text, const char* argv0) {
    if (text.empty()) return {};
    const fs::path p(text);
    if (path_exists_quietly(p)) return path_absolute_or_same(p);
    const fs::path near = CorvaneV4::resolve_bios_rom(p);
    if (near != p) return path_absolute_or_same(near);
    if (path_is_absolute(p)) return p;
    const fs::path exe_dir = exe_dir_from_argv(argv0);
    if (const fs::path up = find_upward(exe_dir, text); !up.empty()) return up / p;
    for (fs::path d = path_absolute_or_same(exe_dir);; d = d.parent_path()) {
        const fs::path candidate = CorvaneV4::resolve_bios_rom(d / p);
        if (candidate != d / p && path_exists_quietly(candidate)) return candidate;
        if (!d.has_parent_path() || d.parent_path() == d) break;
    }
    if (const fs::path up = find_upward(exe_dir, (fs::path("corvane-v4") / p).string());
        !up.empty())
        return up / "corvane-v4" / p;
    return p;
}
