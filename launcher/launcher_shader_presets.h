#pragma once
// The GLSL shader presets found under assets/shaders (relative to the current folder), listed
// by display name for the display panel's shader row.
#include <filesystem>
#include <string>
#include <vector>

struct ShaderPresetEntry {
    std::string name; // "crt/crt-lottes.glslp" shows as "Crt Crt Lottes"
    std::string path; // as walked, '/' separators, beginning with the base
};

extern std::vector<ShaderPresetEntry> g_shader_presets;

// Rebuilds g_shader_presets from assets/shaders, unless no folder of the tree changed since the
// last complete scan.
void refresh_shader_presets();
// The presets under `base`, sorted by name byte by byte. A missing base gives none; an entry
// that cannot be read ends the walk with what was found (false), and nothing is thrown.
bool scan_shader_presets(const std::filesystem::path& base, std::vector<ShaderPresetEntry>& out);
// The display name of a preset's path relative to the base.
std::string shader_preset_display_name(const std::filesystem::path& relative);
