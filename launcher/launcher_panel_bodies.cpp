// The panels' least bodies: each shows its caption and what the player must be able to do
// from it before the full panels arrive (choose the disc and the BIOS, see the verdict).
#include "launcher/launcher_file_browser.h"
#include "launcher/launcher_panels.h"
#include "launcher/launcher_widgets.h"
#include "setup/launcher_settings_ops.h"

#include <imgui.h>

namespace {

ImVec4 vec(const LauncherColor& c) {
    return ImVec4(c.r, c.g, c.b, c.a);
}

void caption_only(const char* caption) {
    eyebrow(caption);
}

} // namespace

void panel_game_draw(LauncherModel* m, const LauncherTheme* th) {
    eyebrow("GAME");
    const float w = ImGui::GetContentRegionAvail().x;
    char shown[256];
    elide_left(m->media_selected ? m->media_path : "", w, shown, sizeof shown);
    ImGui::TextColored(vec(th->text_muted), "%s", shown);
    if (ImGui::Button("Choose disc...", ImVec2(160, 34))) {
        const LauncherSystemProfile* p = m->profile;
        request_file_picker(m, kPickGameMedia, nullptr, p != nullptr ? p->file_patterns : nullptr,
                            p != nullptr ? p->file_pattern_count : 0,
                            p != nullptr ? p->file_type_text : nullptr, false);
    }
    draw_verdict_block(m, *th, w);
}

void panel_controller_draw(LauncherModel*, const LauncherTheme*) {
    caption_only("CONTROLLERS");
}

void panel_identity_draw(LauncherModel*, const LauncherTheme*) {
    caption_only("IDENTITY");
}

void panel_save_draw(LauncherModel*, const LauncherTheme*) {
    caption_only("SAVES");
}

void panel_tpak_draw(LauncherModel*, const LauncherTheme*) {
    caption_only("TRANSFER PAK");
}

void panel_video_draw(LauncherModel*, const LauncherTheme*) {
    caption_only("DISPLAY");
}

void panel_audio_draw(LauncherModel* m, const LauncherTheme*) {
    eyebrow("AUDIO");
    int delta = 0;
    stepper("volume", m->settings.volume, &delta);
    if (delta != 0) launcher_model_volume_delta(m, delta);
}

void panel_input_draw(LauncherModel*, const LauncherTheme*) {
    caption_only("INPUT");
}

void panel_system_draw(LauncherModel* m, const LauncherTheme* th) {
    eyebrow("SYSTEM");
    ImGui::TextColored(vec(m->bios_ok ? th->ok : th->warn), "%s", m->bios_status_text);
    if (ImGui::Button("Choose BIOS...", ImVec2(160, 34))) {
        static const char* const kBiosPatterns[] = {"*.bin", "*.rom"};
        request_file_picker(m, kPickBios, nullptr, kBiosPatterns, 2, "BIOS image (.bin / .rom)",
                            false);
    }
}

void panel_solar_draw(LauncherModel*, const LauncherTheme*) {
    caption_only("SOLAR SENSOR");
}

void panel_hotkeys_draw(LauncherModel*, const LauncherTheme*) {
    caption_only("HOTKEYS");
}

void panel_controller_config_draw(LauncherModel*, const LauncherTheme*) {
    caption_only("CONTROLLER CONFIGURATION");
}
