#include "launcher/launcher_shader_presets.h"

#include <algorithm>
#include <cctype>
#include <chrono>

std::vector<ShaderPresetEntry> g_shader_presets;

namespace {

namespace fs = std::filesystem;

std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Folders and files whose names begin with '.' or '_' hold includes and tool state.
bool hidden_component(const fs::path& relative) {
    for (const fs::path& part : relative) {
        const std::string s = part.string();
        if (!s.empty() && (s[0] == '.' || s[0] == '_')) return true;
    }
    return false;
}

} // namespace

std::string shader_preset_display_name(const fs::path& relative) {
    std::string name = fs::path(relative).replace_extension().string();
    for (char& c : name)
        if (c == '\\' || c == '/' || c == '-' || c == '_') c = ' ';
    bool word_start = true;
    for (char& c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (word_start && std::isalpha(u)) c = static_cast<char>(std::toupper(u));
        word_start = std::isspace(u) != 0;
    }
    return name;
}

namespace {

// The folders of the last scan with their modification times: a file added, removed or renamed
// anywhere in the tree changes the time of the folder that holds it.
struct ScanStamp {
    fs::path base;
    std::vector<std::pair<fs::path, fs::file_time_type>> folders;
    bool base_missing = false;
    bool known = false;
};
ScanStamp s_stamp;

bool unchanged(const fs::path& base) {
    if (!s_stamp.known || s_stamp.base != base) return false;
    std::error_code ec;
    if (s_stamp.base_missing) return !fs::exists(base, ec) && !ec;
    for (const auto& [folder, time] : s_stamp.folders) {
        const fs::file_time_type now = fs::last_write_time(folder, ec);
        if (ec || now != time) return false;
    }
    return true;
}

bool scan(const fs::path& base, std::vector<ShaderPresetEntry>& out, ScanStamp* stamp) {
    out.clear();
    std::error_code ec;
    if (stamp != nullptr) *stamp = ScanStamp{base, {}, false, false};
    // Folder times tick coarsely: a folder changed just before the scan could change again
    // within the same tick unseen, so such a tree is walked again until it has been quiet.
    const fs::file_time_type settled = fs::file_time_type::clock::now() - std::chrono::seconds(2);
    bool quiet = true;
    if (!fs::exists(base, ec)) {
        if (stamp != nullptr) stamp->base_missing = stamp->known = !ec;
        return true;
    }
    const auto note_folder = [&](const fs::path& folder) {
        if (stamp == nullptr) return;
        std::error_code time_ec;
        const fs::file_time_type t = fs::last_write_time(folder, time_ec);
        if (!time_ec) stamp->folders.emplace_back(folder, t);
        quiet = quiet && !time_ec && t < settled;
    };
    note_folder(base);
    bool complete = true;
    fs::recursive_directory_iterator it(base, fs::directory_options::none, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        std::error_code file_ec;
        if (it->is_directory(file_ec) && !it->is_symlink(file_ec)) note_folder(p);
        if (!fs::is_regular_file(p, file_ec)) continue;
        const std::string ext = lower(p.extension().string());
        if (ext != ".glsl" && ext != ".glslp") continue;
        const fs::path relative = p.lexically_relative(base);
        if (relative.empty() || hidden_component(relative)) continue;
        std::string path = p.string();
        std::replace(path.begin(), path.end(), '\\', '/');
        out.push_back({shader_preset_display_name(relative), std::move(path)});
    }
    if (ec) complete = false;
    // A walk cut short is not remembered: the next frame tries again.
    if (stamp != nullptr) stamp->known = complete && quiet;
    std::sort(out.begin(), out.end(), [](const ShaderPresetEntry& a, const ShaderPresetEntry& b) {
        return a.name < b.name;
    });
    return complete;
}

} // namespace

bool scan_shader_presets(const fs::path& base, std::vector<ShaderPresetEntry>& out) {
    return scan(base, out, nullptr);
}

void refresh_shader_presets() {
    const fs::path base = "assets/shaders";
    // The scan runs every frame the shader row is drawn; a tree of thousands of files takes
    // longer than a frame, so an unchanged tree keeps the last list.
    if (unchanged(base)) return;
    scan(base, g_shader_presets, &s_stamp);
}
