// The least whole screen: header with the title and the view buttons, the current view's
// panels from the registry, the footer with PLAY, and the built-in file browser's dialog. The
// full layout, the setup wizard and the other dialogs grow from here.
#include "launcher/launcher_ui.h"

#include "launcher/imgui_compat.h"
#include "launcher/launcher_file_browser.h"
#include "launcher/launcher_panels.h"
#include "setup/launcher_input_sources.h"

#include <algorithm>

namespace {

const char* const* panel_list(const LauncherModel* m, int view) {
    const LauncherSystemProfile* p = m->profile;
    if (p == nullptr) return nullptr;
    const void* list = view == 0   ? p->dashboard_panels
                       : view == 1 ? p->settings_panels
                       : view == 2 ? p->controller_panels
                                   : nullptr;
    return static_cast<const char* const*>(list);
}

void draw_panels(LauncherModel* m, const LauncherTheme& th) {
    const char* const* ids = panel_list(m, m->view);
    for (int i = 0; ids != nullptr && ids[i] != nullptr; ++i) {
        const LauncherPanel* panel = launcher_panel_find(ids[i]);
        if (!launcher_panel_available(panel, m)) continue;
        ImGui::PushID(ids[i]);
        panel->draw(m, &th);
        ImGui::PopID();
        ImGui::Spacing();
    }
}

void draw_header(LauncherModel* m) {
    const float top = ImGui::GetCursorPosY();
    ImGui::SetWindowFontScale(1.55f);
    ImGui::TextUnformatted(m->title != nullptr ? m->title : "");
    ImGui::SetWindowFontScale(1.0f);
    if (m->platform_name != nullptr && m->platform_name[0] != '\0')
        ImGui::TextDisabled("%s", m->platform_name);
    const ImVec2 after = ImGui::GetCursorPos();
    const float right = ImGui::GetWindowContentRegionMax().x;
    ImGui::SetCursorPos(ImVec2(right - 110, top + 6));
    if (m->view == 0) {
        if (ImGui::Button("Settings", ImVec2(110, 34))) launcher_model_set_view(m, 1);
    } else if (ImGui::Button("< Back", ImVec2(110, 34))) {
        launcher_model_set_view(m, 0);
    }
    ImGui::SetCursorPos(after);
    ImGui::Dummy(ImVec2(0, 20));
}

void press_play(LauncherModel* m) {
    if (launcher_model_bios_blocks_play(m)) {
        launcher_model_bios_play_prompt(m);
        return;
    }
    if (launcher_model_prepare_rom_patch(m)) m->exit_request = 1;
}

void draw_footer(LauncherModel* m, const LauncherTheme& th) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float wf = ImGui::GetContentRegionAvail().x;
    const float ry = p.y + 1.5f + 22.25f;
    if (m->view == 0) {
        ImGui::SetCursorScreenPos(ImVec2(p.x, ry + (46 - ImGui::GetFrameHeight()) / 2));
        bool skip = m->settings.skip_launcher != 0;
        if (ImGui::Checkbox("Skip launcher on boot", &skip)) launcher_model_request_skip_toggle(m);
    }
    const bool enabled = launcher_model_can_launch(m) || launcher_model_bios_blocks_play(m);
    ImGui::SetCursorScreenPos(ImVec2(p.x + wf - 210, ry));
    if (!enabled) ImGui::BeginDisabled();
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(th.accent.r, th.accent.g, th.accent.b, 1));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(th.on_accent.r, th.on_accent.g, th.on_accent.b, 1));
    const bool pressed = ImGui::Button("PLAY##play", ImVec2(210, 46));
    ImGui::PopStyleColor(2);
    if (!enabled) ImGui::EndDisabled();
    if (!enabled) {
        const char* noun = m->media_noun != nullptr ? m->media_noun : "ROM";
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("Select a valid %s first", noun);
    }
    if (pressed && enabled) press_play(m);
}

void draw_browser_dialog(LauncherModel* m, const LauncherTheme& th) {
    if (!g_rom_picker.open || g_rom_picker.embed) return;
    const char* name = builtin_picker_popup_name();
    if (!ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2),
                            ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(std::min(760.0f, vp->Size.x - 40), 0));
    if (ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_NoSavedSettings)) {
        draw_builtin_rom_picker_contents(m, th, true);
        ImGui::EndPopup();
    }
}

} // namespace

void draw_ui(LauncherModel* m, const LauncherTheme& th, int window_width, int) {
    (void)window_width;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
    ImGui::Begin("##launcher", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleColor();
    draw_header(m);
    const float body_h = std::max(80.0f, ImGui::GetContentRegionAvail().y - 92);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild("body", ImVec2(0, body_h), false);
    draw_panels(m, th);
    ImGui::EndChild();
    ImGui::PopStyleColor();
    draw_footer(m, th);
    draw_browser_dialog(m, th);
    ImGui::End();
}
