// The display panel's rows: one label and one control per option the host offers, in a full
// layout, or a compact one with an aligned label column when only the fixed set is offered.
#include "launcher/imgui_compat.h"
#include "launcher/launcher_colors.h"
#include "launcher/launcher_panel_rules.h"
#include "launcher/launcher_settings_content.h"
#include "launcher/launcher_shader_presets.h"
#include "launcher/launcher_widgets.h"
#include "launcher/launcher_file_browser.h"
#include "setup/launcher_settings_ops.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace {

const char* const kShaderPatterns[] = {"*.glsl", "*.glslp"};

// Where the control of a row starts: the label column, or the theme's gap after the label.
struct RowPlace {
    float column = 0;
    float gap = 16;
};

void row(const char* label, const LauncherTheme& th, const RowPlace& at) {
    const float start = ImGui::GetCursorPosX();
    settings_row_label(label, th);
    if (at.column > 0)
        ImGui::SameLine(start + at.column);
    else
        ImGui::SameLine(0, at.gap);
}

void button_row(const char* label, const char* id, const char* value, float w,
                const LauncherTheme& th, const RowPlace& at, LauncherModel* m,
                void (*step)(LauncherModel*)) {
    row(label, th, at);
    ImGui::PushID(id);
    if (ImGui::Button(value != nullptr ? value : "", ImVec2(w, 30))) step(m);
    ImGui::PopID();
}

void check_row(const char* label, const char* id, int value, const LauncherTheme& th,
               const RowPlace& at, LauncherModel* m, void (*toggle)(LauncherModel*)) {
    row(label, th, at);
    bool on = value != 0;
    if (ImGui::Checkbox(id, &on)) toggle(m);
}

void hover_text(const char* text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

bool full_layout(const LauncherModel* m) {
    return m->offer_window_size || m->offer_renderer || m->offer_supersampling || m->offer_aa ||
           m->offer_texture_filter || m->offer_screen_kind || m->offer_fmv_filter ||
           m->offer_frame_interp || m->offer_skip_fmv || m->offer_perspective || m->offer_rewind ||
           m->offer_vsync;
}

// The last named component of a folder path ("a/b/" gives "b/").
const char* folder_name(const char* path) {
    const char* name = path;
    for (const char* s = path; *s != '\0'; ++s)
        if ((*s == '/' || *s == '\\') && s[1] != '\0') name = s + 1;
    return name;
}

// A left click steps through windowed, borderless and exclusive; a right click is the quick
// switch between windowed and borderless.
void fullscreen_row(LauncherModel* m, const LauncherTheme& th, const RowPlace& at) {
    button_row("Fullscreen", "fullscreen", launcher_model_fullscreen_label(m), 120, th, at, m,
               launcher_model_cycle_fullscreen);
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) launcher_model_toggle_fullscreen(m);
    hover_text("Click: next mode. Right-click: windowed / borderless.");
}

void filter_row(LauncherModel* m, const LauncherTheme& th, const RowPlace& at) {
    if (m->offer_sharp_fractional == 1)
        button_row("Scaling filter", "scaling_filter", launcher_model_scaling_filter_label(m), 180,
                   th, at, m, launcher_model_cycle_scaling_filter);
    else if (m->offer_texture_filter == 1 && at.column == 0)
        button_row("Texture filtering", "texture_filter", launcher_model_texture_filter_label(m),
                   120, th, at, m, launcher_model_toggle_texture_filter);
    else
        check_row("Linear filtering", "##filter", m->settings.linear_filter, th, at, m,
                  launcher_model_toggle_filter);
}

void fmv_filter_row(LauncherModel* m, const LauncherTheme& th, const RowPlace& at) {
    row("FMV filtering", th, at);
    ImGui::PushID("fmv_filter");
    if (launcher_fmv_filter_forced_nearest(m)) {
        ImGui::BeginDisabled();
        ImGui::Button("Nearest", ImVec2(120, 30));
        ImGui::EndDisabled();
        launcher_compat::item_tooltip(
            "Antialiasing is off, so video is presented with hard pixels.");
    } else if (ImGui::Button(launcher_model_fmv_filter_label(m), ImVec2(120, 30))) {
        launcher_model_cycle_fmv_filter(m);
    }
    ImGui::PopID();
}

// The picture's shape: a host that offers view modes (fixed 16:9, adaptive) gets the mode cycle
// with its switches; a host that offers aspect ratios gets the aspect cycle.
void view_rows(LauncherModel* m, const LauncherTheme& th, const RowPlace& at) {
    if (m->offer_widescreen || m->offer_adaptive_view) {
        button_row("View mode", "view_mode", launcher_model_view_mode_label(m), 150, th, at, m,
                   launcher_model_cycle_view_mode);
        if (m->offer_widescreen) {
            ImGui::SameLine(0, th.space_sm);
            bool on = m->settings.widescreen != 0;
            if (ImGui::Checkbox("16:9##widescreen", &on)) launcher_model_toggle_widescreen(m);
        }
        if (m->offer_adaptive_view) {
            ImGui::SameLine(0, th.space_sm);
            bool on = m->settings.adaptive_view != 0;
            if (ImGui::Checkbox("Adaptive##adaptive_view", &on))
                launcher_model_toggle_adaptive_view(m);
        }
    }
    const bool aspects = (m->aspect_names != nullptr && m->aspect_count > 0) ||
                         launcher_model_aspect_offered(m, 1) || launcher_model_aspect_offered(m, 2);
    if (aspects) {
        button_row("Aspect ratio", "aspect", launcher_model_aspect_label(m), 180, th, at, m,
                   launcher_model_cycle_aspect);
        hover_text("The shape of the game's picture. Wider ratios show more of the scene where "
                   "the game supports it.");
    }
    if (m->profile != nullptr && m->profile->features[kLmFeatureWsCells]) {
        row("Widescreen cells", th, at);
        ImGui::PushID("ws_cells");
        if (ImGui::Button("-", ImVec2(30, 30))) launcher_model_ws_cells_delta(m, -1);
        ImGui::SameLine(0, 4);
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(launcher_model_ws_cells_label(m));
        ImGui::SameLine(0, 4);
        if (ImGui::Button("+", ImVec2(30, 30))) launcher_model_ws_cells_delta(m, 1);
        ImGui::PopID();
    }
}

// Geometry correction needs the finer grid of supersampling: below 2x the switch is kept but
// shown as without effect.
void geometry_row(LauncherModel* m, const LauncherTheme& th, const RowPlace& at) {
    check_row("Geometry correction", "##geomcorr", m->settings.geometry_correction, th, at, m,
              launcher_model_toggle_geometry_correction);
    hover_text("Places polygon corners at the positions the game computed instead of whole "
               "pixels, which stops 3D models from wobbling. It shows with supersampling of 2x "
               "or more.");
    if (launcher_model_geometry_correction_inert(m)) {
        ImGui::SameLine(0, th.space_sm);
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(theme_vec(th.warn), "%s", "no effect at 1x");
    }
}

void hdpack_full(LauncherModel* m, const LauncherTheme& th) {
    bool on = m->settings.hdpack_enabled != 0;
    if (ImGui::Checkbox("HD textures", &on)) launcher_model_toggle_hdpack(m);
    ImGui::SameLine(0, 14);
    char shown[192];
    const char* dir = m->settings.hdpack_dir;
    elide_left(dir[0] != '\0' ? folder_name(dir) : "(none selected)",
               ImGui::GetContentRegionAvail().x, shown, sizeof shown);
    ImGui::TextColored(theme_vec(th.text_muted), "%s", shown);
    if (dir[0] != '\0' && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", dir);
}

void hdpack_compact(LauncherModel* m, const LauncherTheme& th) {
    bool on = m->settings.hdpack_enabled != 0;
    if (ImGui::Checkbox("HD texture pack", &on)) launcher_model_toggle_hdpack(m);
    ImGui::SameLine(0, 14);
    const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
    char shown[192];
    const char* dir = m->settings.hdpack_dir;
    elide_left(dir[0] != '\0' ? dir : "(not set)",
               std::max(50.0f, ImGui::GetContentRegionAvail().x - 78 - th.space_sm), shown,
               sizeof shown);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(theme_vec(th.text_muted), "%s", shown);
    ImGui::SameLine(right - 78);
    if (ImGui::Button("Browse##hdpack", ImVec2(78, 30)))
        request_path_pick(
            m, kPathPickFolder, "Select HD pack folder (contains hires.txt)", nullptr, 0, nullptr,
            [](LauncherModel* model, const char* folder, int) {
                launcher_model_set_hdpack_dir(model, folder);
            },
            0);
}

void draw_full(LauncherModel* m, const LauncherTheme& th) {
    const RowPlace at{0, th.space_md};
    if (m->offer_window_size)
        button_row("Window size", "window_size", launcher_model_window_size_label(m), 150, th, at,
                   m, launcher_model_cycle_window_size);
    else
        button_row("Window scale", "window_scale", launcher_model_scale_label(m), 120, th, at, m,
                   launcher_model_cycle_scale);
    if (m->offer_integer_scale == 1)
        check_row("Integer scaling", "##intscale", m->settings.integer_scale, th, at, m,
                  launcher_model_toggle_integer_scale);
    if (m->offer_renderer == 1)
        button_row("Renderer", "renderer", launcher_model_renderer_label(m), 220, th, at, m,
                   launcher_model_toggle_renderer);
    if (m->offer_supersampling == 1) {
        button_row("Supersampling", "supersampling", launcher_model_supersampling_label(m), 120, th,
                   at, m, launcher_model_cycle_supersampling);
        hover_text("Internal-resolution SSAA.\nOffline: full software/GL supersampling.\nNetplay "
                   "(OpenGL): present quality via GPU FBO;\nCPU VRAM authority stays at 1x for "
                   "snaps/digests.");
    }
    fullscreen_row(m, th, at);
    view_rows(m, th, at);
    if (m->display_layout_count > 0)
        button_row("Screen layout", "screen_layout", launcher_model_display_layout_label(m), 180,
                   th, at, m, launcher_model_cycle_display_layout);
    filter_row(m, th, at);
    if (m->offer_aa == 1)
        button_row("Antialiasing", "antialiasing", launcher_model_aa_label(m), 90, th, at, m,
                   launcher_model_cycle_aa);
    if (m->offer_fmv_filter == 1) fmv_filter_row(m, th, at);
    if (m->offer_affine_filter == 1)
        check_row("Affine background smoothing", "##affine_filter", m->settings.affine_filter, th,
                  at, m, launcher_model_toggle_affine_filter);
    draw_shader_row(m, th, 0);
    if (m->offer_perspective == 1) {
        geometry_row(m, th, at);
        check_row("Perspective textures", "##persptex", m->settings.perspective_texturing, th, at,
                  m, launcher_model_toggle_perspective_texturing);
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip(
                "%s", "Interpolates textures with perspective, which stops large floors and walls "
                      "from warping as the camera moves.\n\nApplied only to polygons the runtime "
                      "can prove came from the 3D pipeline, so 2D art and menus are left alone.");
    }
    if (m->offer_screen_kind == 1)
        button_row("Screen model", "screen_kind", launcher_model_screen_kind_label(m), 220, th, at,
                   m, launcher_model_cycle_screen_kind);
    if (m->offer_frame_interp == 1 && m->settings.renderer != 0) {
        check_row("Frame interpolation", "##fi", m->settings.frame_interpolation, th, at, m,
                  launcher_model_toggle_frame_interp);
        if (m->settings.frame_interpolation)
            button_row("Presentation target", "interp_fps", launcher_model_interp_fps_label(m), 150,
                       th, at, m, launcher_model_cycle_interp_fps);
    }
    if (m->offer_vsync == 1) {
        button_row("VSync", "vsync", launcher_model_vsync_label(m), 120, th, at, m,
                   launcher_model_cycle_vsync);
        hover_text("On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap "
                   "immediately \xE2\x80\x94 lowest display latency, may tear.\nAdaptive: vsync "
                   "while the game keeps up, immediate when it drops below the refresh "
                   "rate.\n\nThe runtime still paces frames to the console's own rate either "
                   "way, so Off does not run the game fast.");
    }
    if (m->offer_skip_fmv == 1)
        check_row("Skip FMVs", "##skipfmv", m->settings.auto_skip_fmv, th, at, m,
                  launcher_model_toggle_skip_fmv);
    if (m->offer_rewind == 1) {
        button_row("Rewind buffer", "rewind_depth", launcher_model_rewind_depth_label(m), 100, th,
                   at, m, launcher_model_cycle_rewind_depth);
        hover_text("How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nTakes effect "
                   "on the next launch.");
        button_row("Rewind interval", "rewind_interval", launcher_model_rewind_interval_label(m),
                   100, th, at, m, launcher_model_cycle_rewind_interval);
        hover_text("Frames between rewind snapshots (1 / 4 / 8 / 12 / 15).\nFMV still densifies "
                   "toward 4 when this is sparser.\nTakes effect on the next launch.");
    }
    if (m->offer_hdpack == 1) hdpack_full(m, th);
}

void draw_compact(LauncherModel* m, const LauncherTheme& th) {
    float column = ImGui::CalcTextSize("Linear filtering").x;
    const struct {
        bool offered;
        const char* label;
    } wide[] = {{m->offer_sharp_fractional == 1, "Scaling filter"},
                {m->offer_affine_filter == 1, "Affine background smoothing"},
                {m->offer_shader == 1, "Shader"},
                {m->offer_integer_scale == 1, "Integer scaling"}};
    for (const auto& w : wide)
        if (w.offered) column = std::max(column, ImGui::CalcTextSize(w.label).x);
    column += 18;
    const RowPlace at{column, th.space_md};
    button_row("Window scale", "window_scale", launcher_model_scale_label(m), 120, th, at, m,
               launcher_model_cycle_scale);
    fullscreen_row(m, th, at);
    view_rows(m, th, at);
    if (m->display_layout_count > 0)
        button_row("Screen layout", "screen_layout", launcher_model_display_layout_label(m), 180,
                   th, at, m, launcher_model_cycle_display_layout);
    if (m->offer_integer_scale == 1)
        check_row("Integer scaling", "##intscale", m->settings.integer_scale, th, at, m,
                  launcher_model_toggle_integer_scale);
    filter_row(m, th, at);
    if (m->offer_affine_filter == 1)
        check_row("Affine background smoothing", "##affine_filter", m->settings.affine_filter, th,
                  at, m, launcher_model_toggle_affine_filter);
    draw_shader_row(m, th, column);
    if (m->offer_hdpack == 1) hdpack_compact(m, th);
}

void shader_combo(LauncherModel* m, const LauncherTheme& th) {
    const char* path = m->settings.shader_path;
    const char* preview = "None";
    if (path[0] != '\0') {
        preview = "Custom";
        for (const ShaderPresetEntry& e : g_shader_presets)
            if (e.path == path) {
                preview = e.name.c_str();
                break;
            }
    }
    const bool custom = path[0] != '\0' && std::strcmp(preview, "Custom") == 0;
    ImGui::SetNextItemWidth(
        std::max(120.0f, ImGui::GetContentRegionAvail().x - 78 - 72 - 64 - 3 * th.space_sm));
    // The label is copied: the rescan below replaces the list the preview points into.
    const std::string shown = preview;
    if (ImGui::BeginCombo("##shader_preset", shown.c_str())) {
        refresh_shader_presets();
        if (ImGui::Selectable("None", path[0] == '\0')) launcher_model_clear_shader_path(m);
        for (const ShaderPresetEntry& e : g_shader_presets) {
            if (ImGui::Selectable(e.name.c_str(), e.path == m->settings.shader_path)) {
                launcher_model_set_shader_path(m, e.path.c_str());
            }
            hover_text(e.path.c_str());
        }
        if (custom) {
            ImGui::BeginDisabled();
            ImGui::Selectable("Custom", true);
            ImGui::EndDisabled();
        }
        ImGui::EndCombo();
    }
    if (m->settings.shader_path[0] != '\0') hover_text(m->settings.shader_path);
}

} // namespace

void settings_row_label(const char* label, const LauncherTheme& th) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(theme_vec(th.text_muted), "%s", label);
}

void same_line_at(float x) {
    ImGui::SameLine();
    ImGui::SetCursorPosX(x);
}

void draw_shader_row(LauncherModel* m, const LauncherTheme& th, float label_column) {
    if (m->offer_shader != 1) return;
    row("Shader", th, RowPlace{label_column, th.space_md});
    refresh_shader_presets();
    shader_combo(m, th);
    ImGui::SameLine(0, th.space_sm);
    if (ImGui::Button("Browse##shader", ImVec2(78, 30)))
        request_path_pick(
            m, kPathPickOpen, "Select GLSL shader", kShaderPatterns, 2,
            "GLSL shader (.glsl .glslp)",
            [](LauncherModel* model, const char* path, int) {
                launcher_model_set_shader_path(model, path);
            },
            0);
    ImGui::SameLine(0, th.space_sm);
    if (ImGui::Button("Folder", ImVec2(72, 30))) {
        std::error_code ec;
        // This Dear ImGui has no hook to open a folder in the system shell, so the button
        // only makes sure the folder exists for the player to fill.
        std::filesystem::create_directories("assets/shaders", ec);
    }
    hover_text("Open assets/shaders to add presets.");
    ImGui::SameLine(0, th.space_sm);
    const bool empty = m->settings.shader_path[0] == '\0';
    if (empty) ImGui::BeginDisabled();
    if (ImGui::Button("Clear##shader", ImVec2(64, 30))) launcher_model_clear_shader_path(m);
    if (empty) ImGui::EndDisabled();
}

void draw_display_controls(LauncherModel* m, const LauncherTheme& th) {
    eyebrow("DISPLAY");
    if (full_layout(m))
        draw_full(m, th);
    else
        draw_compact(m, th);
}
