#include "frontend/cached_paths.h"

#include "config/bios_rom.h"
#include "frontend/message_box.h"
#include "platform/runtime_paths.h"
#include "platform/atomic_file.h"
#include "platform/program_folders.h"

#include <fstream>
#include <system_error>
#include <vector>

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

namespace {

// Files of the player's choices that could not be written since the last report, each with why.
std::vector<std::string> s_unsaved;

} // namespace

void write_cached_path(const char* argv0, const std::string& name, const fs::path& path) {
    write_cached_path_file(sidecar_cfg_path(argv0, name), path);
    report_unsaved_choices();
}

void write_cached_path_file(const fs::path& file, const fs::path& path) {
    std::string why;
    if (!platform::write_file_atomic(file.string(), path.string() + "\n", &why))
        note_unsaved_choice(file, why);
}

void note_unsaved_choice(const fs::path& file, const std::string& why) {
    s_unsaved.push_back(file.string() + (why.empty() ? std::string() : " (" + why + ")"));
}

void report_unsaved_choices() {
    if (s_unsaved.empty()) return;
    std::string text = "Your choices could not be saved, so the next start will not remember "
                       "them. This session uses them as chosen.\n\nNot written:";
    for (const std::string& line : s_unsaved)
        text += "\n" + line;
    text += "\n\nCheck that the game's folder is writable and that these names are free.";
    s_unsaved.clear();
    show_startup_problem("Choices Not Saved", text.c_str());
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
