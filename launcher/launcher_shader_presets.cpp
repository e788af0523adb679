#include "launcher/launcher_shader_presets.h"

#include <algorithm>
#include <cctype>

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

bool scan_shader_presets(const fs::path& base, std::vector<ShaderPresetEntry>& out) {
    out.clear();
    std::error_code ec;
    if (!fs::exists(base, ec)) return true;
    bool complete = true;
    fs::recursive_directory_iterator it(base, fs::directory_options::none, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        std::error_code file_ec;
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
    std::sort(out.begin(), out.end(), [](const ShaderPresetEntry& a, const ShaderPresetEntry& b) {
        return a.name < b.name;
    });
    return complete;
}

void refresh_shader_presets() {
    scan_shader_presets("assets/shaders", g_shader_presets);
}
