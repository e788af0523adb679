// The audio panel's rows: sample rate, volume, output device, the high-quality SPU, MSU-1 music
// and the game's language, each calling one model operation.
#include "launcher/launcher_colors.h"
#include "launcher/launcher_panel_rules.h"
#include "launcher/launcher_settings_content.h"
#include "launcher/launcher_widgets.h"
#include "launcher/launcher_file_browser.h"
#include "setup/launcher_settings_ops.h"

#include <algorithm>
#include <cstring>

namespace {

void at_column(const char* label, float start, float column, const LauncherTheme& th) {
    settings_row_label(label, th);
    ImGui::SameLine(start + column);
}

void device_combo(LauncherModel* m) {
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
    if (!ImGui::BeginCombo("##audiodev", launcher_model_audio_device_label(m))) return;
    if (ImGui::Selectable("(system default)", m->settings.audio_device[0] == '\0'))
        launcher_model_set_audio_device(m, nullptr);
    for (int i = 0; i < m->audio_device_count; ++i) {
        const char* name = m->audio_device_names[i];
        if (name == nullptr || name[0] == '\0') continue;
        ImGui::PushID(i);
        if (ImGui::Selectable(name, std::strcmp(name, m->settings.audio_device) == 0))
            launcher_model_set_audio_device(m, name);
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

void msu1_rows(LauncherModel* m, const LauncherTheme& th) {
    bool on = m->settings.msu1_enabled != 0;
    if (ImGui::Checkbox("Enable MSU-1 music", &on)) launcher_model_toggle_msu1(m);
    if (m->msu1_patch_note != nullptr && m->msu1_patch_note[0] != '\0') {
        ImGui::SameLine(0, 6);
        ImGui::TextColored(theme_vec(th.accent), "(?)");
        if (ImGui::IsItemHovered()) {
            ImGui::BeginTooltip();
            ImGui::PushTextWrapPos(360);
            ImGui::TextUnformatted(m->msu1_patch_note);
            ImGui::PopTextWrapPos();
            ImGui::EndTooltip();
        }
    }
    ImGui::Dummy(ImVec2(0, 14));
    const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
    char shown[192];
    elide_left(m->settings.msu1_dir[0] != '\0' ? m->settings.msu1_dir : "(not set)",
               std::max(50.0f, ImGui::GetContentRegionAvail().x - 78 - th.space_sm), shown,
               sizeof shown);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(theme_vec(th.text_muted), "%s", shown);
    ImGui::SameLine(right - 78);
    if (ImGui::Button("Browse##msu1", ImVec2(78, 30)))
        request_path_pick(
            m, kPathPickFolder, "Select MSU-1 music folder", nullptr, 0, nullptr,
            [](LauncherModel* model, const char* folder, int) {
                launcher_model_set_msu1_dir(model, folder);
            },
            0);
}

} // namespace

void draw_audio_controls(LauncherModel* m, const LauncherTheme& th) {
    eyebrow("AUDIO");
    float column = ImGui::CalcTextSize("Sample rate").x;
    if (m->offer_spu_hq == 1) column = std::max(column, ImGui::CalcTextSize("High-quality SPU").x);
    column += 18;
    for (const char* label : launcher_audio_rows(m)) {
        const float start = ImGui::GetCursorPosX();
        if (std::strcmp(label, "Sample rate") == 0) {
            at_column(label, start, column, th);
            if (ImGui::Button(launcher_model_freq_label(m), ImVec2(120, 30)))
                launcher_model_cycle_freq(m);
        } else if (std::strcmp(label, "Volume") == 0) {
            at_column(label, start, column, th);
            int delta = 0;
            stepper("vol", m->settings.volume, &delta);
            if (delta != 0) launcher_model_volume_delta(m, delta);
        } else if (std::strcmp(label, "Output device") == 0) {
            at_column(label, start, column, th);
            device_combo(m);
        } else if (std::strcmp(label, "High-quality SPU") == 0) {
            at_column(label, start, column, th);
            bool on = m->settings.spu_hq != 0;
            if (ImGui::Checkbox("##spuhq", &on)) launcher_model_toggle_spu_hq(m);
        } else if (std::strcmp(label, "Enable MSU-1 music") == 0) {
            msu1_rows(m, th);
        } else {
            ImGui::Dummy(ImVec2(0, 6));
            eyebrow("LOCALIZATION");
            settings_row_label("Language", th);
            ImGui::SameLine(0, th.space_md);
            if (ImGui::Button(launcher_model_language_label(m), ImVec2(140, 30)))
                launcher_model_cycle_language(m);
        }
    }
}
