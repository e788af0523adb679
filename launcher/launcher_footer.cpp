// The footer row under the body. PLAY is drawn by hand (glow, gradient, triangle) over an
// invisible button so that it keeps ImGui's navigation and disabled handling.
#include "launcher/launcher_footer.h"

#include "launcher/imgui_compat.h"
#include "launcher/launcher_colors.h"
#include "launcher/launcher_netplay.h"
#include "mods/launcher_mod_provider.h"
#include "setup/launcher_input_sources.h"
#include "setup/launcher_netplay_table.h"

#include <imgui_internal.h>

#include <cstdio>
#include <cstring>

namespace {

// Set by the frame loop's events: a pad's face-right or Start button, or Backspace, was pressed
// since the last footer; the footer moves focus to its next button.
bool s_focus_next = false;

const char* noun_of(const LauncherModel* m) {
    return m->media_noun != nullptr && m->media_noun[0] != '\0' ? m->media_noun : "ROM";
}

std::string with_noun(const char* before, const LauncherModel* m, const char* after) {
    return std::string(before) + noun_of(m) + after;
}

// The provider's own words for a failed commit, or a fixed text when it has none.
void record_mod_failure(LauncherModel* m, const RecompLauncherCModProvider* p) {
    const char* text = p->error != nullptr ? p->error(p->user) : nullptr;
    if (text == nullptr || text[0] == '\0') text = "The mod operation failed.";
    std::snprintf(m->mods_status, sizeof m->mods_status, "%s", text);
}

// Theme colours through ImGui's style alpha, so a disabled PLAY is drawn faded like any widget.
ImU32 faded(const LauncherColor& c, float alpha_scale = 1.0f) {
    return ImGui::GetColorU32(theme_vec(c, alpha_scale));
}

void draw_play_look(const ImVec2& a, bool hovered, bool focused, const LauncherTheme& th) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 b(a.x + kPlayWidth, a.y + kPlayHeight);
    const float r = th.rounding_sm;
    const float glow = hovered ? 0.16f : 0.10f;
    for (int i = 1; i <= 6; ++i) {
        const float e = 14.0f - 2.0f * i;
        dl->AddRectFilled(ImVec2(a.x - e, a.y - e), ImVec2(b.x + e, b.y + e),
                          faded(th.accent, i * glow / 6.0f), r + e);
    }
    dl->AddRectFilled(a, b, faded(th.accent_dark), r);
    dl->PushClipRect(a, b, true);
    dl->AddRectFilledMultiColor(a, b, faded(th.accent), faded(th.accent), faded(th.accent_dark),
                                faded(th.accent_dark));
    dl->PopClipRect();
    dl->AddRect(a, b, faded(th.accent, hovered ? 0.9f : 0.5f), r, 0, 1.0f);
    if (focused)
        dl->AddRect(ImVec2(a.x - 2, a.y - 2), ImVec2(b.x + 2, b.y + 2), faded(th.focus), r + 2, 0,
                    th.focus_thickness);
    const float tw = ImGui::CalcTextSize("PLAY").x;
    const ImVec2 c(a.x + (kPlayWidth - (tw + 21.0f)) / 2.0f, a.y + 23.0f);
    const ImU32 ink = faded(th.on_accent);
    dl->AddTriangleFilled(ImVec2(c.x, c.y - 6.05f), ImVec2(c.x, c.y + 6.05f), ImVec2(c.x + 11, c.y),
                          ink);
    dl->AddText(ImVec2(c.x + 21.0f, c.y - ImGui::GetTextLineHeight() / 2.0f), ink, "PLAY");
}

void draw_left_control(LauncherModel* m, const ImVec2& p, float ry) {
    if (m->view == 0) {
        ImGui::SetCursorScreenPos(ImVec2(p.x, ry + (kPlayHeight - ImGui::GetFrameHeight()) / 2));
        bool skip = m->settings.skip_launcher != 0;
        if (ImGui::Checkbox("Skip launcher on boot", &skip)) launcher_model_request_skip_toggle(m);
    } else if (m->view == 1 && launcher_model_can_restore_defaults(m)) {
        ImGui::SetCursorScreenPos(ImVec2(p.x, ry + 6));
        if (ImGui::Button("Restore Defaults", ImVec2(150, 34)))
            launcher_model_request_restore_defaults(m);
    }
}

// Moves keyboard and gamepad focus onto the item just drawn.
void focus_last_item() {
    ImGui::SetFocusID(ImGui::GetItemID(), ImGui::GetCurrentWindow());
    GImGui->NavDisableHighlight = false;
    GImGui->NavDisableMouseHover = true;
}

bool take_focus_request() {
    const bool pending = s_focus_next;
    s_focus_next = false;
    return pending;
}

void network_settings_action(LauncherModel* m) {
    const RecompLauncherCNetplayCallbacks* np = m->netplay_enabled ? m->netplay : nullptr;
    const char* url =
        np != nullptr && np->lobby_url_get != nullptr ? np->lobby_url_get(np->user) : nullptr;
    std::snprintf(m->np_lobby_server, sizeof m->np_lobby_server, "%s", url != nullptr ? url : "");
    m->np_network_dialog_open = 1;
}

constexpr const char* kRefreshTip = "Reload server lobbies and rescan LAN/Direct IP";

void draw_netplay_actions(LauncherModel* m, const ImVec2& p, float wf, float ry) {
    if (wf < 708) {
        ImGui::SetCursorScreenPos(ImVec2(p.x, ry));
        if (ImGui::Button("Actions##np_footer", ImVec2(160, 46)))
            ImGui::OpenPopup("##netplay_footer_menu");
        if (ImGui::BeginPopup("##netplay_footer_menu")) {
            ImGui::BeginChild("##np_footer_scroll", ImVec2(220, 168), false,
                              ImGuiWindowFlags_AlwaysVerticalScrollbar);
            if (ImGui::Selectable("Host Lobby")) np_host_lobby_action(m);
            if (ImGui::Selectable("Network Settings")) network_settings_action(m);
            if (ImGui::Selectable("Refresh")) np_refresh_action(m);
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kRefreshTip);
            if (ImGui::Selectable("Join Direct")) m->np_direct_dialog_open = 1;
            ImGui::EndChild();
            ImGui::EndPopup();
        }
        return;
    }
    ImGui::SetCursorScreenPos(ImVec2(p.x, ry));
    if (ImGui::Button("Host Lobby", ImVec2(190, 46))) np_host_lobby_action(m);
    ImGui::SetCursorScreenPos(ImVec2(p.x + 200, ry));
    if (ImGui::Button("Network Settings", ImVec2(170, 46))) network_settings_action(m);
    ImGui::SetCursorScreenPos(ImVec2(p.x + 380, ry));
    if (ImGui::Button("Refresh", ImVec2(120, 46))) np_refresh_action(m);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kRefreshTip);
    ImGui::SetCursorScreenPos(ImVec2(p.x + wf - 190, ry));
    if (ImGui::Button("Join Direct", ImVec2(190, 46))) m->np_direct_dialog_open = 1;
}

void draw_netplay_button(LauncherModel* m, const ImVec2& at, bool focus) {
    ImGui::SetCursorScreenPos(at);
    if (ImGui::Button("NETPLAY", ImVec2(170, 46))) {
        m->np_lobby_started = 0;
        std::snprintf(m->np_lobby_status, sizeof m->np_lobby_status, "%s",
                      "Connecting to lobby server\xE2\x80\xA6");
        launcher_model_set_view(m, 3);
    }
    if (focus) focus_last_item();
}

void draw_play(LauncherModel* m, const LauncherTheme& th, const ImVec2& at, bool focus) {
    const bool enabled = launcher_play_enabled(m);
    ImGui::SetCursorScreenPos(at);
    if (!enabled) ImGui::BeginDisabled();
    const bool pressed = ImGui::InvisibleButton("##play", ImVec2(kPlayWidth, kPlayHeight));
    const bool hovered = enabled && ImGui::IsItemHovered();
    if (focus) focus_last_item();
    draw_play_look(at, hovered, ImGui::IsItemFocused(), th);
    if (!enabled) ImGui::EndDisabled();
    ImGui::SetItemDefaultFocus();
    if (!enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::SetTooltip("%s", launcher_play_disabled_reason(m).c_str());
        // A click on the greyed button leads a player with nothing set up into the wizard.
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && m->setup_hooks_present)
            m->setup_wizard_open = 1;
    }
    if (pressed && enabled) launcher_press_play(m);
}

} // namespace

bool launcher_play_enabled(const LauncherModel* m) {
    return launcher_model_can_launch(m) || launcher_model_bios_blocks_play(m);
}

std::string launcher_play_disabled_reason(const LauncherModel* m) {
    if (m->offer_bios_choice && !m->bios_ok)
        return "Select a valid BIOS first (or Use Corvane BIOS when this build allows it).";
    if (!m->media_selected || std::strcmp(m->media_size_label, "--") == 0)
        return with_noun("Select a valid ", m, " first");
    if (launcher_profile_disc_based(m->profile) && m->disc_verdict == 3 &&
        m->disc_message[0] != '\0')
        return m->disc_message;
    if (launcher_profile_disc_based(m->profile) && (m->disc_verdict == 0 || m->disc_verdict == 3))
        return with_noun("Select a verified ", m, " first");
    if (m->job_running) return "Wait for the current setup job to finish";
    return with_noun("Select a valid ", m, " first");
}

void launcher_press_play(LauncherModel* m) {
    if (launcher_model_bios_blocks_play(m)) {
        launcher_model_bios_play_prompt(m);
        return;
    }
    if (!launcher_model_prepare_rom_patch(m)) {
        // The Mods view shows what went wrong with the patch.
        if (m->offer_rom_patch && m->settings.rom_patch_enabled) launcher_model_set_view(m, 4);
        return;
    }
    const RecompLauncherCModProvider* p = m->mod_provider;
    if (p == nullptr || p->commit == nullptr) {
        m->exit_request = kLauncherPlay;
        return;
    }
    if (p->commit(p->user, launcher_model_effective_rom_path(m)) != 0) {
        m->exit_request = kLauncherPlay;
        return;
    }
    record_mod_failure(m, p);
    const std::string text = std::string("The mods check stopped the game from starting:\n\n") +
                             m->mods_status +
                             "\n\nOpen Mods to change which mods and features are on.";
    launcher_model_show_notice(m, "PLAY Was Refused", text.c_str(), kLmNoticeOpenMods);
}

void draw_footer(LauncherModel* m, const LauncherTheme& th) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float wf = ImGui::GetContentRegionAvail().x;
    ImGui::GetWindowDrawList()->AddRectFilledMultiColor(
        p, ImVec2(p.x + wf, p.y + 1.5f), theme_col(th.border, 0.2f), theme_col(th.accent_alt, 0.7f),
        theme_col(th.accent_alt, 0.7f), theme_col(th.border, 0.2f));
    const float ry = p.y + 1.5f + 22.25f;
    draw_left_control(m, p, ry);
    if (m->view == 3) {
        s_focus_next = false;
        draw_netplay_actions(m, p, wf, ry);
        return;
    }
    bool focus = take_focus_request();
    const float px = p.x + wf - kPlayWidth;
    if (m->netplay_enabled && m->view >= 0 && m->view <= 2) {
        draw_netplay_button(m, ImVec2(px - 182, ry), focus);
        focus = false;
    }
    draw_play(m, th, ImVec2(px, ry), focus);
}

void launcher_footer_note_event(const SDL_Event& e) {
    if (e.type == launcher_compat::kEventGamepadButtonDown &&
        (e.cbutton.button == SDL_CONTROLLER_BUTTON_B ||
         e.cbutton.button == SDL_CONTROLLER_BUTTON_START))
        s_focus_next = true;
    if (e.type == launcher_compat::kEventKeyDown && e.key.repeat == 0 &&
        e.key.keysym.sym == SDLK_BACKSPACE)
        s_focus_next = true;
}
