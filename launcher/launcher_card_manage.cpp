#include "launcher/launcher_card_manage.h"

#include "launcher/imgui_compat.h"
#include "launcher/launcher_colors.h"
#include "launcher/launcher_dialogs.h"
#include "launcher/launcher_file_browser.h"
#include "setup/launcher_card_ops.h"

#include <algorithm>

namespace {

const char* const kCardPatterns[] = {"*.mcd", "*.mcr", "*.mc"};
const char* const kCardTypes = "PS1 memory card (.mcd .mcr .mc)";
const char* const kConfirmName = "Memory card##card_confirm";

void browse_done(LauncherModel* m, const char* path, int slot) {
    launcher_model_set_memcard_path(m, slot, path);
}
void new_done(LauncherModel* m, const char* path, int slot) {
    launcher_card_request_new(m, slot, path);
}
void import_done(LauncherModel* m, const char* path, int slot) {
    launcher_card_request_import(m, slot, path);
}
void export_done(LauncherModel* m, const char* path, int slot) {
    launcher_card_request_export(m, slot, path);
}
void move_done(LauncherModel* m, const char* path, int) {
    launcher_card_request_move(m, path);
}

void more_menu(LauncherModel* m, int s) {
    if (!ImGui::BeginPopup("card_more")) return;
    const bool has_file = m->settings.memcard_path[s][0] != '\0';
    if (ImGui::MenuItem("Import image...", nullptr, false, has_file))
        request_path_pick(m, kPathPickOpen, "Import memory card image", kCardPatterns, 3,
                          kCardTypes, import_done, s);
    if (ImGui::MenuItem("Export image...", nullptr, false, has_file))
        request_path_pick(m, kPathPickSave, "Export memory card image", kCardPatterns, 3,
                          kCardTypes, export_done, s);
    if (ImGui::MenuItem("Format...", nullptr, false, has_file)) launcher_card_request_format(m, s);
    ImGui::Separator();
    if (ImGui::MenuItem("Move cards to folder..."))
        request_path_pick(m, kPathPickFolder, "Move memory cards to folder", nullptr, 0, nullptr,
                          move_done, 0);
    ImGui::EndPopup();
}

} // namespace

void draw_card_file_buttons(LauncherModel* m, const LauncherTheme& th, int s) {
    const float bw = (ImGui::GetContentRegionAvail().x - 2 * th.space_sm) / 3;
    if (ImGui::Button("Browse", ImVec2(bw, 32)))
        request_path_pick(m, kPathPickOpen, "Select memory card image", kCardPatterns, 3,
                          kCardTypes, browse_done, s);
    ImGui::SameLine(0, th.space_sm);
    if (ImGui::Button("New", ImVec2(bw, 32)))
        request_path_pick(m, kPathPickSave, "Create new memory card", kCardPatterns, 3,
                          "PS1 memory card (.mcd)", new_done, s);
    ImGui::SameLine(0, th.space_sm);
    if (ImGui::Button("More", ImVec2(bw, 32))) ImGui::OpenPopup("card_more");
    more_menu(m, s);
}

bool card_status_shown() {
    return g_card_ops.status[0] != '\0';
}

void draw_card_status(const LauncherTheme& th) {
    if (g_card_ops.status[0] == '\0') return;
    ImGui::PushTextWrapPos(0);
    ImGui::TextColored(theme_vec(g_card_ops.status_failed ? th.warn : th.text_muted), "%s",
                       g_card_ops.status);
    ImGui::PopTextWrapPos();
}

void draw_card_confirm_modal(LauncherModel* m, const LauncherTheme& th) {
    if (g_card_ops.pending == kCardOpNone) return;
    if (!ImGui::IsPopupOpen(kConfirmName)) ImGui::OpenPopup(kConfirmName);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2),
                            ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal(kConfirmName, nullptr,
                                ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove |
                                    ImGuiWindowFlags_NoSavedSettings))
        return;
    ImGui::PushTextWrapPos(420);
    ImGui::TextUnformatted(g_card_ops.question);
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 12));
    ImGui::PushStyleColor(ImGuiCol_Button, theme_vec(th.warn));
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(th.bg));
    const bool replace = ImGui::Button("Replace", ImVec2(130, 32));
    ImGui::PopStyleColor(2);
    ImGui::SameLine(0, th.space_sm);
    const bool keep = ImGui::Button("Cancel", ImVec2(110, 32)) || dialog_escape();
    if (replace) launcher_card_confirm_accept(m);
    if (keep) launcher_card_confirm_cancel();
    if (replace || keep) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}
