#pragma once
// Theme colours as ImGui takes them, with an optional scale of the alpha.
#include "setup/launcher_theme.h"

#include <imgui.h>

inline ImVec4 theme_vec(const LauncherColor& c, float alpha_scale = 1.0f) {
    return ImVec4(c.r, c.g, c.b, c.a * alpha_scale);
}
inline ImU32 theme_col(const LauncherColor& c, float alpha_scale = 1.0f) {
    return ImGui::ColorConvertFloat4ToU32(theme_vec(c, alpha_scale));
}
