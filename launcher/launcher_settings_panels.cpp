// The settings view's panels (display, audio, input, system, solar sensor, hotkeys) and the
// controller view's panel. Each reads the model and changes it only through its operations.
#include "launcher/imgui_compat.h"
#include "launcher/launcher_cards.h"
#include "launcher/launcher_colors.h"
#include "launcher/launcher_file_browser.h"
#include "launcher/launcher_panel_rules.h"
#include "launcher/launcher_panels.h"
#include "launcher/launcher_settings_content.h"
#include "launcher/launcher_widgets.h"
#include "setup/launcher_input_sources.h"
#include "setup/launcher_jobs.h"
#include "setup/launcher_settings_ops.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

const char* const kBiosPatterns[] = {"*.bin", "*.rom"};

bool s_zip_editing = false;
char s_zip_buf[16] = {};
bool s_cc_editing = false;
char s_cc_buf[8] = {};

void hover_wrapped(const char* text, float wrap) {
    if (!ImGui::IsItemHovered()) return;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(wrap);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

// A panel that fills the height it is given unless its content decides its height.
void fixed_or_growing(const char* id, bool grows, LauncherModel* m, const LauncherTheme& th,
                      void (*content)(LauncherModel*, const LauncherTheme&)) {
    if (grows) {
        grow_child_begin(id, 0, true);
        content(m, th);
        grow_child_end();
        return;
    }
    ImGui::BeginChild(id, ImVec2(0, 0), true,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    content(m, th);
    ImGui::EndChild();
}

void solar_text_row(const char* label, const char* id, char* buf, size_t size, bool* editing,
                    const char* value, const char* empty_text, float min_w, const char* save,
                    const char* cancel, const char* edit, LauncherModel* m,
                    void (*commit)(LauncherModel*, const char*), const LauncherTheme& th) {
    ImGui::Dummy(ImVec2(0, 4));
    const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
    settings_row_label(label, th);
    ImGui::SameLine(0, th.space_md);
    if (*editing) {
        ImGui::SetNextItemWidth(
            std::max(min_w, ImGui::GetContentRegionAvail().x - 156 - 2 * th.space_sm));
        const bool enter = ImGui::InputText(id, buf, size, ImGuiInputTextFlags_EnterReturnsTrue);
        bool done = enter;
        if (!enter) {
            ImGui::SameLine(0, th.space_sm);
            done = ImGui::Button(save, ImVec2(78, 28));
        }
        if (done) {
            commit(m, buf);
            *editing = false;
        }
        ImGui::SameLine(0, th.space_sm);
        if (ImGui::Button(cancel, ImVec2(78, 28))) *editing = false;
        return;
    }
    if (value[0] != '\0')
        ImGui::TextUnformatted(value);
    else
        ImGui::TextColored(theme_vec(th.text_muted), "%s", empty_text);
    ImGui::SameLine(right - 78);
    if (ImGui::Button(edit, ImVec2(78, 28))) {
        std::snprintf(buf, size, "%s", value);
        *editing = true;
    }
}

void solar_slider(const char* id, int* value, int lo, int hi, const char* format) {
    const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
    ImGui::SameLine(right - 200);
    ImGui::SetNextItemWidth(200);
    ImGui::SliderInt(id, value, lo, hi, format);
}

void system_pgo(LauncherModel* m, const LauncherTheme& th) {
    ImGui::Dummy(ImVec2(0, 14));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(theme_vec(th.text_muted), "%s",
                       "Train this PC on the intro FMV, then rebuild with profile-guided "
                       "optimization. Safe for rollback netplay \xE2\x80\x94 each peer may "
                       "optimize independently.");
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 8));
    const char* why = launcher_pgo_disabled_reason(m);
    if (why != nullptr) ImGui::BeginDisabled();
    if (ImGui::Button("Optimize FMV Playback", ImVec2(0, 34)))
        launcher_model_request_pgo_optimize(m);
    if (why != nullptr) {
        ImGui::EndDisabled();
        launcher_compat::item_tooltip(why);
    } else if (ImGui::IsItemHovered()) {
        ImGui::SetTooltip("%s", "Instrument \xE2\x86\x92 play intro (~3 min) \xE2\x86\x92 rebuild "
                                "with PGO. Uses existing generated C (no setup wizard).");
    }
}

void draw_video_content(LauncherModel* m, const LauncherTheme& th) {
    draw_display_controls(m, th);
}

void draw_audio_content(LauncherModel* m, const LauncherTheme& th) {
    draw_audio_controls(m, th);
}

} // namespace

void panel_video_draw(LauncherModel* m, const LauncherTheme* th) {
    fixed_or_growing("disp", launcher_video_panel_grows(m), m, *th, draw_video_content);
}

void panel_audio_draw(LauncherModel* m, const LauncherTheme* th) {
    fixed_or_growing("audio", launcher_audio_panel_grows(m), m, *th, draw_audio_content);
}

void panel_input_draw(LauncherModel* m, const LauncherTheme* thp) {
    card_begin("input");
    eyebrow("INPUT");
    const bool tap = launcher_model_multitap_available(m) != 0;
    if (tap) {
        bool on = launcher_model_multitap_enabled(m) != 0;
        if (ImGui::Checkbox("Multitap", &on) && on != (launcher_model_multitap_enabled(m) != 0))
            launcher_model_toggle_multitap(m);
        hover_wrapped("Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to "
                      "two native controller ports. Netplay lobbies with 3 or more players "
                      "always use multitap.",
                      320);
    }
    if (launcher_model_multitap_analog_available(m)) {
        if (tap) ImGui::Dummy(ImVec2(0, g_th != nullptr ? g_th->space_sm : 8));
        bool on = launcher_model_multitap_analog_enabled(m) != 0;
        if (ImGui::Checkbox("Multitap analog (hack)", &on) &&
            on != (launcher_model_multitap_analog_enabled(m) != 0))
            launcher_model_toggle_multitap_analog(m);
        hover_wrapped("Allow DualShock sticks on multitap tap seats (not faithful \xE2\x80\x94 "
                      "many titles expect digital taps). Saved to game.toml / settings. Netplay "
                      "hosts can enforce this for the lobby.",
                      320);
    }
    if (m->offer_deadzone) {
        const LauncherTheme& th = *thp;
        if (tap || launcher_model_multitap_analog_available(m))
            ImGui::Dummy(ImVec2(0, th.space_sm));
        settings_row_label("Stick deadzone", th);
        ImGui::SameLine(0, th.space_md);
        if (ImGui::Button(launcher_model_deadzone_pct_label(m), ImVec2(90, 30)))
            launcher_model_cycle_deadzone_pct(m);
        hover_wrapped("The stick travel ignored around the centre, for players 1 and 2 "
                      "(5% steps). Each player can fine-tune it in the Controller view.",
                      320);
    }
    card_end();
}

void panel_system_draw(LauncherModel* m, const LauncherTheme* thp) {
    const LauncherTheme& th = *thp;
    const bool gba = launcher_profile_is(m, "gba"), psx = launcher_profile_is(m, "psx");
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 8));
    card_begin("system");
    eyebrow("SYSTEM");
    const float start = ImGui::GetCursorPosX();
    const float right = start + ImGui::GetContentRegionAvail().x;
    settings_row_label("BIOS", th);
    ImGui::SameLine(0, th.space_md);
    const bool set = m->settings.bios_path[0] != '\0';
    char shown[192];
    elide_left(set ? m->settings.bios_path : (gba ? "Retail GBA BIOS required" : "Corvane BIOS"),
               std::max(50.0f, ImGui::GetContentRegionAvail().x - 96 - th.space_sm), shown,
               sizeof shown);
    ImGui::TextColored(theme_vec(set ? th.text : th.text_muted), "%s", shown);
    ImGui::SameLine(right - 96);
    if (ImGui::Button("Browse", ImVec2(96, 34)))
        request_file_picker(
            m, kPickBios, gba ? "Select Game Boy Advance BIOS (gba_bios.bin)" : "Select BIOS file",
            kBiosPatterns, 2, "BIOS image (.bin .rom)", false);
    if (set || psx) {
        const float indent = start + ImGui::CalcTextSize("BIOS").x + th.space_md;
        ImGui::SetCursorPosX(indent);
        if (psx) {
            const bool can = launcher_use_openbios_enabled(m);
            if (!can) ImGui::BeginDisabled();
            if (ImGui::Button("Use Corvane BIOS", ImVec2(0, 34)))
                launcher_model_request_bios_path(m, "");
            if (!can) ImGui::EndDisabled();
            launcher_compat::item_tooltip(launcher_use_openbios_tooltip(m));
            if (m->pgo_optimize != nullptr) system_pgo(m, th);
        } else {
            if (ImGui::Button("Clear", ImVec2(0, 34))) launcher_model_request_bios_path(m, "");
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip("%s", gba ? "Remove this selection. A retail GBA BIOS is "
                                              "required before the game can launch."
                                            : "Stop using this BIOS and go back to the one "
                                              "included with this build.");
        }
    }
    card_end();
    ImGui::PopStyleVar();
}

void panel_solar_draw(LauncherModel* m, const LauncherTheme* thp) {
    const LauncherTheme& th = *thp;
    card_begin("solar");
    eyebrow("SOLAR SENSOR");
    const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
    settings_row_label("Light source", th);
    const bool live = m->settings.solar_source == 0;
    ImGui::SameLine(right - (192 + th.space_sm));
    if (ImGui::Button(live ? "Live \xE2\x9C\x93" : "Live", ImVec2(96, 28)))
        launcher_model_set_solar_source(m, 0);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "Read the current sunlight where you are.");
    ImGui::SameLine(0, th.space_sm);
    if (ImGui::Button(!live ? "Fixed \xE2\x9C\x93" : "Fixed", ImVec2(96, 28)))
        launcher_model_set_solar_source(m, 1);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", "Hold a chosen level. Makes no network request.");
    if (!live) {
        ImGui::Dummy(ImVec2(0, 4));
        settings_row_label("Level", th);
        int step = m->settings.solar_manual_step;
        solar_slider("##solarlevel", &step, 0, 8, "%d / 8");
        if (step != m->settings.solar_manual_step) launcher_model_set_solar_manual_step(m, step);
    } else {
        solar_text_row("Postal code", "##solarzip", s_zip_buf, sizeof s_zip_buf, &s_zip_editing,
                       m->settings.solar_zip, "(not set \xE2\x80\x94 sensor stays dark)", 80,
                       "Save", "Cancel", "Edit", m, launcher_model_set_solar_zip, th);
        solar_text_row("Country", "##solarcc", s_cc_buf, sizeof s_cc_buf, &s_cc_editing,
                       m->settings.solar_country, "us", 60, "Save##cc", "Cancel##cc", "Edit##cc", m,
                       launcher_model_set_solar_country, th);
        ImGui::Dummy(ImVec2(0, 4));
        settings_row_label("Full sun", th);
        int sun = m->settings.solar_full_sun > 0 ? m->settings.solar_full_sun : 900;
        const int before = sun;
        solar_slider("##solarfullsun", &sun, 300, 1200, "%d W/m\xC2\xB2");
        if (sun != before) launcher_model_set_solar_full_sun(m, sun);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", "Irradiance that reads as a full gauge. Lower it in winter "
                                    "or at high latitude.");
    }
    card_end();
}

void panel_hotkeys_draw(LauncherModel* m, const LauncherTheme* thp) {
    const LauncherTheme& th = *thp;
    card_begin("hotkeys");
    eyebrow("HOTKEYS");
    const int mask = launcher_hotkey_shown_mask(m);
    float label_w = 0;
    for (int i = 0; i < 16; ++i)
        if (mask & (1 << i))
            label_w = std::max(label_w, ImGui::CalcTextSize(launcher_hotkey_name(i)).x);
    const int columns = launcher_hotkey_columns(ImGui::GetContentRegionAvail().x);
    if (ImGui::BeginTable("hk", columns)) {
        for (int i = 0; i < 16; ++i) {
            if ((mask & (1 << i)) == 0) continue;
            ImGui::TableNextColumn();
            ImGui::PushID(i);
            const float x = ImGui::GetCursorPosX();
            settings_row_label(launcher_hotkey_name(i), th);
            same_line_at(x + label_w + 16);
            const bool capturing = m->hotkey_capture_active && m->hotkey_capture_index == i;
            if (capturing) ImGui::PushStyleColor(ImGuiCol_Button, theme_vec(th.accent));
            const char* label = m->hotkey_label[i][0] != '\0' ? m->hotkey_label[i] : "(unbound)";
            if (ImGui::Button(capturing ? "[ press... ]" : label, ImVec2(130, 0)))
                launcher_model_begin_hk_capture(m, i);
            if (capturing) ImGui::PopStyleColor();
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    card_end();
}

void panel_controller_config_draw(LauncherModel* m, const LauncherTheme* th) {
    draw_controller_config_view(m, *th);
}
