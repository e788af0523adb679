// The controller view for the player chosen on the dashboard: input source and gamepad profile,
// dead zone, mouse and motion options, the binding grid whose buttons start a capture, the
// light gun and the shortcuts. Captures are only started here; the frame loop feeds them.
#include "setup/launcher_binds.h"
#include "launcher/imgui_compat.h"
#include "launcher/launcher_cards.h"
#include "launcher/launcher_colors.h"
#include "launcher/launcher_panel_rules.h"
#include "launcher/launcher_settings_content.h"
#include "launcher/launcher_widgets.h"
#include "mods/launcher_mod_provider.h"
#include "setup/launcher_input.h"
#include "setup/launcher_input_sources.h"
#include "setup/launcher_settings_ops.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

const char* const kActionLabels[12] = {
    "Look up", "Look down", "Look left",       "Look right",     "Roll left",  "Roll right",
    "Zoom in", "Zoom out",  "Sprites smaller", "Sprites larger", "Reset view", "Toggle Devad 3D"};
const char* const kPadDefaults[12] = {"Right stick up",
                                      "Right stick down",
                                      "Right stick left",
                                      "Right stick right",
                                      "-",
                                      "-",
                                      "-",
                                      "-",
                                      "-",
                                      "-",
                                      "-",
                                      "-"};

char s_rename_buf[64] = {};
bool s_rename_open = false;
double s_profile_saved_until = 0;

void heading(const char* text, const LauncherTheme& th) {
    ImGui::TextColored(theme_vec(th.accent_alt), "%s", text);
}

void muted(const char* text, const LauncherTheme& th) {
    ImGui::TextColored(theme_vec(th.text_muted), "%s", text);
}

void listening(const LauncherTheme& th) {
    ImGui::TextColored(theme_vec(th.warn), "%s", "Listening... (Esc cancels)");
}

// A button drawn in the accent colour while it is the capture's target.
bool capture_button(const char* text, bool target, float w, const LauncherTheme& th) {
    if (target) ImGui::PushStyleColor(ImGuiCol_Button, theme_vec(th.accent));
    const bool pressed = ImGui::Button(text, ImVec2(w, 0));
    if (target) ImGui::PopStyleColor();
    return pressed;
}

std::string scancode_label(int code) {
    const char* name = code >= 1 ? SDL_GetScancodeName(static_cast<SDL_Scancode>(code)) : nullptr;
    return name != nullptr && name[0] != '\0' ? name : "(unbound)";
}

std::string pad_code_label(int code) {
    char text[48];
    settings_pad_label(code, text, sizeof text);
    return text;
}

// Wait for the pad to let go when the click that started the capture left a button held.
void hold_until_release(LauncherModel* m, int p) {
    const int id = m->pad_instance_id[p];
    if (m->capture_active && id != 0 && !launcher_input_gamepad_at_rest(id))
        m->capture_wait_release = 1;
}

void rename_popup(LauncherModel* m, int p) {
    if (s_rename_open && !ImGui::IsPopupOpen("Rename Gamepad")) ImGui::OpenPopup("Rename Gamepad");
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2),
                            ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal("Rename Gamepad", &s_rename_open,
                                ImGuiWindowFlags_AlwaysAutoResize))
        return;
    ImGui::TextUnformatted("Display name for this gamepad:");
    ImGui::SetNextItemWidth(320);
    const bool enter = ImGui::InputText("##rename_pad", s_rename_buf, sizeof s_rename_buf,
                                        ImGuiInputTextFlags_EnterReturnsTrue);
    if (ImGui::Button("Cancel", ImVec2(120, 0))) {
        s_rename_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    const bool empty = s_rename_buf[0] == '\0';
    if (empty) ImGui::BeginDisabled();
    const bool ok = ImGui::Button("OK", ImVec2(120, 0));
    if (empty) ImGui::EndDisabled();
    if ((ok || enter) && !empty) {
        launcher_binds_rename_psx_gamepad(m, p + 1, s_rename_buf);
        s_rename_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void source_section(LauncherModel* m, const LauncherTheme& th, int p, bool psx) {
    if (psx && m->settings.player_source[p] == kLmSourceGamepad &&
        m->settings.pad_guid[p][0] != '\0' && m->pad_display_name[p][0] == '\0')
        launcher_binds_hydrate_psx_pad_names(m);
    card_begin("cfg_src");
    char text[64];
    std::snprintf(text, sizeof text, "CONTROLLER - PLAYER %d", p + 1);
    heading(text, th);
    const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
    settings_row_label("Input source", th);
    ImGui::SameLine(0, th.space_md);
    ImGui::SetNextItemWidth(200);
    if (ImGui::BeginCombo("##csrc", launcher_model_player_src_label(m, p))) {
        draw_source_selectables(m, p);
        ImGui::EndCombo();
    }
    if (psx) {
        const bool editable = launcher_pad_profile_editable(m, p);
        if (!editable) ImGui::BeginDisabled();
        ImGui::SameLine();
        if (ImGui::Button("Rename Gamepad")) {
            std::snprintf(s_rename_buf, sizeof s_rename_buf, "%s", m->pad_display_name[p]);
            s_rename_open = true;
        }
        ImGui::SameLine(right - 130);
        if (ImGui::Button("Delete Gamepad", ImVec2(130, 0)))
            launcher_binds_delete_psx_gamepad(m, p + 1);
        if (!editable) ImGui::EndDisabled();
        rename_popup(m, p);
    }
    settings_row_label("Deadzone", th);
    ImGui::SameLine(0, th.space_md);
    int delta = 0;
    stepper("dz", m->settings.deadzone_pct[p], &delta);
    if (delta != 0) launcher_model_deadzone_delta(m, p, delta);
    card_end();
}

// A section's caption and its sensitivity slider, 200 wide; the model keeps the range.
void sensitivity_row(const char* caption, const char* label, const char* id, float value, float lo,
                     float hi, const char* format, LauncherModel* m,
                     void (*set)(LauncherModel*, float), const LauncherTheme& th) {
    eyebrow(caption);
    settings_row_label(label, th);
    ImGui::SameLine(0, th.space_md);
    ImGui::SetNextItemWidth(200);
    if (ImGui::SliderFloat(id, &value, lo, hi, format)) set(m, value);
}

void mouse_section(LauncherModel* m, const LauncherTheme& th) {
    card_begin("cfg_mouse");
    sensitivity_row("MOUSE", "Sensitivity", "##msens", m->settings.mouse_sensitivity, 0.01f, 0.5f,
                    "%.2f", m, launcher_model_set_mouse_sensitivity, th);
    bool x = m->settings.mouse_invert_x != 0, y = m->settings.mouse_invert_y != 0;
    if (ImGui::Checkbox("Invert X", &x)) launcher_model_toggle_mouse_invert_x(m);
    if (ImGui::Checkbox("Invert Y", &y)) launcher_model_toggle_mouse_invert_y(m);
    const LauncherSystemProfile* prof = m->profile;
    const int count = prof != nullptr ? prof->button_count : 0;
    static const char* const kClicks[3] = {"Left click", "Right click", "Middle click"};
    for (int which = 0; which < 3; ++which) {
        ImGui::PushID(which);
        settings_row_label(kClicks[which], th);
        ImGui::SameLine(0, th.space_md);
        const int bound = m->settings.mouse_bind[which];
        ImGui::SetNextItemWidth(200);
        const char* preview = bound >= 0 && bound < count ? prof->buttons[bound] : "None";
        if (ImGui::BeginCombo("##mbtn", preview)) {
            if (ImGui::Selectable("None", bound < 0)) launcher_model_set_mouse_bind(m, which, -1);
            for (int b = 0; b < count; ++b) {
                ImGui::PushID(b);
                if (ImGui::Selectable(prof->buttons[b], b == bound))
                    launcher_model_set_mouse_bind(m, which, b);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        ImGui::PopID();
    }
    card_end();
}

const LauncherPadInfo* player_one_pad(const LauncherModel* m) {
    if (m->settings.player_source[0] != kLmSourceGamepad) return nullptr;
    for (const LauncherPadInfo& pad : g_pads) {
        if (m->pad_instance_id[0] != 0 &&
            static_cast<int>(pad.instance_id) == m->pad_instance_id[0])
            return &pad;
        if (pad.guid[0] != '\0' && m->settings.pad_guid[0][0] != '\0' &&
            std::strcmp(pad.guid, m->settings.pad_guid[0]) == 0)
            return &pad;
    }
    return nullptr;
}

void motion_section(LauncherModel* m, const LauncherTheme& th) {
    card_begin("cfg_motion");
    sensitivity_row("MOTION", "Gyro sensitivity", "##gyrosens", m->settings.gyro_sensitivity, 0.25f,
                    4.0f, "%.2fx", m, launcher_model_set_gyro_sensitivity, th);
    const LauncherPadInfo* pad = player_one_pad(m);
    const float rate = pad != nullptr && pad->has_gyro ? pad->gyro : 0.0f;
    const float out = std::clamp(-128.0f * rate * m->settings.gyro_sensitivity, -1536.0f, 1536.0f);
    const float fraction = out / 1536.0f;
    ImGui::TextUnformatted(pad == nullptr  ? "No gyro controller detected"
                           : pad->has_gyro ? pad->name
                                           : "Selected controller has no gyro sensor");
    const float w = std::min(ImGui::GetContentRegionAvail().x, 360.0f);
    const ImVec2 a = ImGui::GetCursorScreenPos(), b(a.x + w, a.y + 26);
    ImGui::InvisibleButton("##gyro_meter", ImVec2(std::max(1.0f, w), 26));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(a, b, theme_col(th.control), th.rounding_sm);
    dl->AddRect(a, b, theme_col(th.border), th.rounding_sm, 0, 1);
    const float c = (a.x + b.x) / 2;
    for (int k = -2; k <= 2; ++k)
        dl->AddLine(ImVec2(c + k * 0.2f * w, a.y + 7), ImVec2(c + k * 0.2f * w, b.y - 7),
                    theme_col(k == 0 ? th.text_muted : th.border), k == 0 ? 2.0f : 1.0f);
    const float x = c + w * fraction * 0.5f;
    if (fraction != 0)
        dl->AddRectFilled(ImVec2(std::min(x, c), a.y + 9), ImVec2(std::max(x, c), b.y - 9),
                          theme_col(th.accent), 3);
    dl->AddLine(ImVec2(x, a.y + 3), ImVec2(x, b.y - 3),
                theme_col(pad != nullptr && pad->has_gyro ? th.ok : th.warn), 3);
    ImGui::Text("Output %+.0f / 1536   Sensor %+.2f rad/s", out, rate);
    ImGui::PushTextWrapPos(0.0f);
    muted("A compatible controller motion sensor is used automatically. Mouse drag remains "
          "available as a fallback.",
          th);
    ImGui::PopTextWrapPos();
    card_end();
}

bool camera_offered(const LauncherModel* m) {
    const RecompLauncherCModProvider* prov = m->mod_provider;
    if (prov == nullptr || prov->feature_count == nullptr || prov->feature_get == nullptr)
        return false;
    const int n = prov->feature_count(prov->user);
    for (int i = 0; i < n; ++i) {
        RecompLauncherCModFeature f;
        std::memset(&f, 0, sizeof f);
        if (prov->feature_get(prov->user, i, &f) && f.enabled && f.camera_controls) return true;
    }
    return false;
}

void camera_section(LauncherModel* m, const LauncherTheme& th) {
    launcher_binds_refresh_camera(m);
    card_begin("cfg_camera");
    eyebrow("3D CAMERA");
    ImGui::PushTextWrapPos(0.0f);
    muted("Active while the enabled Devad mod is running. Right-stick look is the gamepad "
          "default; keyboard actions use the numpad.",
          th);
    ImGui::PopTextWrapPos();
    if (ImGui::BeginTable("camera_binds", 3, ImGuiTableFlags_RowBg)) {
        ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthStretch, 1.2f);
        ImGui::TableSetupColumn("Keyboard", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableSetupColumn("Gamepad default", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableHeadersRow();
        for (int j = 0; j < 12; ++j) {
            ImGui::PushID(j);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(kActionLabels[j]);
            ImGui::TableNextColumn();
            const bool target = m->camera_capture_active && m->camera_capture_index == j;
            const char* label = target                          ? "[ press a key... ]"
                                : m->camera_label[j][0] != '\0' ? m->camera_label[j]
                                                                : "(unbound)";
            if (capture_button(label, target, -1, th)) launcher_model_begin_camera_capture(m, j);
            ImGui::TableNextColumn();
            muted(kPadDefaults[j], th);
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    if (ImGui::Button("Reset Camera Bindings")) launcher_binds_reset_camera(m);
    if (m->camera_capture_active) listening(th);
    card_end();
}

void psx_binds(LauncherModel* m, const LauncherTheme& th, int p) {
    char text[64];
    std::snprintf(text, sizeof text, "GAMEPAD BINDINGS - PLAYER %d", p + 1);
    heading(text, th);
    if (!launcher_pad_profile_editable(m, p)) {
        muted("Select a gamepad as Input source to configure bindings.", th);
        return;
    }
    float widest = 0;
    for (const char* name : kPsxPadButtons)
        widest = std::max(widest, ImGui::CalcTextSize(name).x);
    const float label_w = std::max(90.0f, widest + 20);
    if (ImGui::BeginTable("psx_pad_binds", 3, ImGuiTableFlags_SizingFixedFit)) {
        for (int c = 0; c < 3; ++c)
            ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, 140 + label_w + 16);
        for (int r = 0; r < 8; ++r) {
            ImGui::TableNextRow();
            for (int c = 0; c < 3; ++c) {
                ImGui::TableNextColumn();
                const int b = launcher_psx_pad_grid_button(r, c);
                ImGui::PushID(b);
                const float x = ImGui::GetCursorPosX();
                settings_row_label(kPsxPadButtons[b], th);
                same_line_at(x + label_w);
                const bool target = m->capture_active && m->capture_pad && m->capture_index == b;
                const char* label = target ? (m->capture_wait_release ? "[ release button... ]"
                                                                      : "[ press a button... ]")
                                    : m->pad_label[p][b][0] != '\0' ? m->pad_label[p][b]
                                                                    : "(unbound)";
                if (capture_button(label, target, 140, th)) {
                    m->map_all_active = 0;
                    m->capture_wait_release = 0;
                    launcher_model_begin_pad_capture(m, b);
                    hold_until_release(m, p);
                }
                ImGui::PopID();
            }
        }
        ImGui::EndTable();
    }
    const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
    if (ImGui::Button("Map All Bindings")) {
        launcher_model_begin_map_all(m);
        hold_until_release(m, p);
    }
    ImGui::SameLine();
    if (ImGui::Button("Reset to Defaults")) launcher_binds_reset_player(m, p + 1);
    ImGui::SameLine(right - 120);
    if (ImGui::Button("Save Profile", ImVec2(120, 0))) {
        launcher_binds_save_psx_gamepad(m, p + 1);
        s_profile_saved_until = ImGui::GetTime() + 2.5;
    }
    const std::string prompt = launcher_psx_capture_prompt(m);
    if (!prompt.empty()) ImGui::TextColored(theme_vec(th.warn), "%s", prompt.c_str());
    if (ImGui::GetTime() < s_profile_saved_until)
        ImGui::TextColored(theme_vec(th.accent_alt), "%s", "Input Profile Saved!");
}

void generic_binds(LauncherModel* m, const LauncherTheme& th, int p) {
    const LauncherSystemProfile* prof = m->profile;
    const bool held = m->model_binds != 0;
    const int key_slots = prof != nullptr ? prof->key_slots : 1;
    const int slots = held || key_slots < 2 ? 1 : key_slots;
    if (slots > 1) launcher_binds_refresh(m);
    const bool dual = (prof != nullptr && prof->dual_binds != 0) || held;
    const bool pad_capture = launcher_binds_wants_pad_capture(m, static_cast<unsigned>(p + 1)) != 0;
    char text[64];
    if (dual)
        std::snprintf(text, sizeof text, "INPUT BINDINGS - PLAYER %d", p + 1);
    else if (pad_capture)
        std::snprintf(text, sizeof text, "CONTROLLER BINDINGS");
    else
        std::snprintf(text, sizeof text, "KEYBOARD BINDINGS - PLAYER %d", p + 1);
    heading(text, th);
    const int n = std::min(launcher_model_active_button_count(m, p), 24);
    float widest = 0;
    for (int i = 0; i < n && prof != nullptr && i < prof->button_count; ++i)
        widest = std::max(widest, ImGui::CalcTextSize(prof->buttons[i]).x);
    const float label_w = std::max(70.0f, widest + 20);
    const bool wide = slots > 1 || dual;
    const float bw = wide ? 118 : 160;
    const float cell = wide ? label_w + 118 + 6 + 118 + 16 : 170 + label_w;
    const int columns = std::clamp(static_cast<int>(ImGui::GetContentRegionAvail().x / cell), 1, 4);
    if (n > 0 && ImGui::BeginTable("binds", columns, ImGuiTableFlags_SizingFixedFit)) {
        for (int c = 0; c < columns; ++c)
            ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, cell);
        for (int i = 0; i < n; ++i) {
            ImGui::TableNextColumn();
            ImGui::PushID(i);
            const float x = ImGui::GetCursorPosX();
            settings_row_label(prof != nullptr && i < prof->button_count ? prof->buttons[i]
                                                                         : launcher_button_name(i),
                               th);
            same_line_at(x + label_w);
            const bool key_target = m->capture_active && !m->capture_pad && m->capture_index == i;
            if (slots > 1) {
                for (int s = 0; s < slots; ++s) {
                    if (s > 0) ImGui::SameLine(0, 6);
                    ImGui::PushID(s);
                    const bool target = key_target && m->capture_second_slot == s;
                    const char* label =
                        target   ? (pad_capture ? "[ press a key / pad... ]" : "[ press a key... ]")
                        : s == 0 ? m->key_label[p][i]
                                 : m->key2_label[p][i];
                    if (capture_button(label, target, bw, th))
                        launcher_model_begin_capture_slot(m, i, s);
                    ImGui::PopID();
                }
            } else {
                const std::string key = held ? scancode_label(m->settings.key_bind[p][i])
                                             : std::string(m->key_label[p][i]);
                if (capture_button(key_target ? "[ press a key... ]" : key.c_str(), key_target, bw,
                                   th))
                    launcher_model_begin_capture(m, i);
            }
            if (dual) {
                ImGui::SameLine(0, 6);
                ImGui::PushID("pad");
                const bool target = m->capture_active && m->capture_pad && m->capture_index == i;
                std::string label = held ? pad_code_label(m->settings.pad_bind[p][i])
                                         : std::string(m->pad_label[p][i]);
                if (label.empty()) label = "(unbound)";
                if (capture_button(target ? "[ press a button... ]" : label.c_str(), target, bw,
                                   th))
                    launcher_model_begin_pad_capture(m, i);
                ImGui::PopID();
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    if (ImGui::Button("Reset to Defaults")) {
        if (held)
            launcher_model_reset_player_bindings(m, p);
        else
            launcher_binds_reset_player(m, p + 1);
    }
    if (m->capture_active) listening(th);
}

void zapper_section(LauncherModel* m, const LauncherTheme& th) {
    card_begin("cfg_zapper");
    ImGui::TextColored(theme_vec(th.accent), "%s", "ZAPPER (LIGHT GUN)");
    muted("The mouse is the Zapper: move to aim, left-click to fire.", th);
    ImGui::Dummy(ImVec2(0, 4));
    bool aim = m->zapper_mouse != 0, cross = m->zapper_crosshair != 0;
    if (ImGui::Checkbox("Mouse acts as the Zapper", &aim)) launcher_model_toggle_zapper_mouse(m);
    if (ImGui::Checkbox("Show crosshair (hides the OS cursor)", &cross))
        launcher_model_toggle_zapper_crosshair(m);
    card_end();
}

void shortcut_section(LauncherModel* m, const LauncherTheme& th) {
    card_begin("cfg_assist_binds");
    const bool assist = m->offer_assist_tools != 0;
    heading(assist ? "ASSIST SHORTCUTS" : "HOST SHORTCUTS", th);
    ImGui::SameLine();
    muted(assist ? "(global; requires Assist Tools)" : "(button chords supported)", th);
    const int n = m->assist_bind_names != nullptr ? std::min(m->assist_bind_count, 2) : 0;
    if (n > 0 && ImGui::BeginTable("controller_assist_binds", 2)) {
        for (int k = 0; k < n; ++k) {
            ImGui::TableNextColumn();
            ImGui::PushID(k);
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(m->assist_bind_names[k] != nullptr ? m->assist_bind_names[k]
                                                                      : "");
            ImGui::SameLine(0, 8);
            const bool key_target =
                m->capture_active && m->capture_assist && !m->capture_pad && m->capture_index == k;
            const bool pad_target =
                m->capture_active && m->capture_assist && m->capture_pad && m->capture_index == k;
            if (assist) {
                const std::string key = scancode_label(m->settings.assist_key_bind[k]);
                ImGui::PushID("key");
                if (capture_button(key_target ? "[ key... ]" : key.c_str(), key_target, 105, th))
                    launcher_model_begin_assist_capture(m, k, 0);
                ImGui::PopID();
                ImGui::SameLine(0, 5);
            }
            const std::string pad = pad_code_label(m->settings.assist_pad_bind[k]);
            ImGui::PushID("pad");
            if (capture_button(pad_target ? "[ button... ]" : pad.c_str(), pad_target,
                               assist ? 135 : 170, th))
                launcher_model_begin_assist_capture(m, k, 1);
            ImGui::PopID();
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    if (m->capture_active && m->capture_assist) listening(th);
    card_end();
}

} // namespace

void draw_controller_config_view(LauncherModel* m, const LauncherTheme& th) {
    const int p = std::clamp(m->selected_player, 0, 7);
    const bool psx = launcher_profile_is(m, "psx");
    source_section(m, th, p, psx);
    if (p < m->tpak_players) {
        card_begin("cfg_tpak");
        draw_tpak_tile(m, th, p);
        card_end();
    }
    if (m->offer_mouse && m->settings.player_source[p] == kLmSourceKeyboard) mouse_section(m, th);
    if (p == 0 && m->offer_gyro) motion_section(m, th);
    if (p == 0 && camera_offered(m)) camera_section(m, th);
    if (m->offer_camera_binds) return;
    card_begin("cfg_binds");
    if (psx)
        psx_binds(m, th, p);
    else
        generic_binds(m, th, p);
    card_end();
    if (m->offer_zapper) zapper_section(m, th);
    if (m->model_binds) shortcut_section(m, th);
}
