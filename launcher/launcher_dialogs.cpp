// Confirmation dialogs drawn after the footer. They decide nothing: the model's operations do,
// and a flag the model clears closes its dialog in the same frame.
#include "launcher/launcher_dialogs.h"

#include "launcher/imgui_compat.h"
#include "launcher/launcher_colors.h"
#include "setup/launcher_input_sources.h"
#include "setup/launcher_jobs.h"

#include <imgui_internal.h>

#include <string>

const char* const kSkipLauncherWayBack =
    "To bring it back, start the game with --launcher, or set skip_launcher = false in the "
    "[launcher] table of settings.toml.";

// A popup open while its model flag is set, centred when it appears; width 0 sizes to content.
bool begin_flag_modal(const char* name, unsigned char flag, float width) {
    if (flag != 0 && !ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
    if (!ImGui::IsPopupOpen(name)) return false;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2),
                            ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (width > 0) ImGui::SetNextWindowSize(ImVec2(width, 0));
    if (!ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return false;
    if (flag == 0) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return false;
    }
    return true;
}

namespace {

// Set by the frame loop when Escape went down outside a binding capture; the top-most dialog
// drawn next takes it as its Cancel. ImGui 1.86 would lose a press and release that arrive in
// one frame, so the event itself is noted.
bool s_escape = false;

} // namespace

void launcher_dialogs_note_event(const SDL_Event& e) {
    if (e.type == SDL_KEYDOWN && e.key.repeat == 0 && e.key.keysym.sym == SDLK_ESCAPE)
        s_escape = true;
}

void launcher_dialogs_frame_end() {
    s_escape = false;
}

bool dialog_escape() {
    if (!s_escape) return false;
    // Only the dialog in front answers; one further down waits for its turn.
    ImGuiWindow* front = ImGui::GetTopMostPopupModal();
    if (front != nullptr && front != ImGui::GetCurrentWindow()->RootWindow) return false;
    s_escape = false;
    return true;
}

namespace {

void wrapped(const char* text, float wrap_width) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap_width);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
}

void wrapped_in(const LauncherColor& c, const char* text, float wrap_width) {
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(c));
    wrapped(text, wrap_width);
    ImGui::PopStyleColor();
}

void gap(float h) {
    ImGui::Dummy(ImVec2(0, h));
}

// The BIOS line and status under a BIOS question.
void bios_details(const LauncherModel* m, const LauncherTheme& th, const char* caption,
                  const char* path, float wrap_width) {
    gap(8);
    const std::string line = std::string(caption) + " " + (path[0] != '\0' ? path : "Corvane BIOS");
    wrapped_in(th.text_muted, line.c_str(), wrap_width);
    if (m->bios_status_text[0] != '\0') {
        gap(6);
        wrapped_in(th.warn, m->bios_status_text, wrap_width);
    }
    gap(12);
}

// "Generate & rebuild…": only with a disc to build from and a host that can build.
bool generate_button(const LauncherModel* m) {
    const bool hooks = m->generate != nullptr || m->prepare_disc != nullptr;
    const bool enabled = m->media_selected && m->media_path[0] != '\0' && hooks;
    if (!enabled) ImGui::BeginDisabled();
    const bool pressed = ImGui::Button("Generate & rebuild\xE2\x80\xA6", ImVec2(200, 32));
    if (!enabled) ImGui::EndDisabled();
    if (!enabled)
        launcher_compat::item_tooltip(
            hooks ? "Select a disc image first"
                  : "Generate is unavailable (project/SDK not found).\nLaunch from "
                    "Mirdane, or run the game from its source tree (src/current).");
    return pressed && enabled;
}

} // namespace

void draw_bios_confirm_modal(LauncherModel* m, const LauncherTheme& th) {
    if (!begin_flag_modal("Switch BIOS?", m->bios_confirm_open)) return;
    wrapped("This BIOS image is not compiled into the current build yet. Generate & rebuild "
            "will emit its BIOS C and rebuild the game binary with your current disc and "
            "toolchain. Corvane BIOS switches never need this \xE2\x80\x94 use Use Corvane BIOS "
            "instead.",
            420);
    bios_details(m, th, "Selected:", m->bios_pending_path, 420);
    if (generate_button(m)) launcher_model_bios_confirm_accept(m);
    ImGui::SameLine();
    if (ImGui::Button("Use Corvane BIOS", ImVec2(160, 32))) {
        launcher_model_bios_confirm_cancel(m);
        launcher_model_request_bios_path(m, "");
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(100, 32)) || dialog_escape())
        launcher_model_bios_confirm_cancel(m);
    ImGui::EndPopup();
}

void draw_bios_play_prompt_modal(LauncherModel* m, const LauncherTheme& th) {
    if (!begin_flag_modal("BIOS not ready to Play", m->bios_play_prompt_open)) return;
    wrapped("The selected BIOS image is not compiled into this build. Generate & rebuild with it "
            "(same disc and toolchain), switch to Corvane BIOS to Play without rebuilding, or "
            "cancel and keep the current selection.",
            440);
    bios_details(m, th, "Current selection:", m->settings.bios_path, 440);
    if (generate_button(m)) launcher_model_bios_play_generate(m);
    ImGui::SameLine();
    if (ImGui::Button("Use Corvane BIOS", ImVec2(160, 32)))
        launcher_model_bios_play_use_openbios(m);
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(100, 32)) || dialog_escape())
        launcher_model_bios_play_cancel(m);
    ImGui::EndPopup();
}

void draw_pgo_confirm_modal(LauncherModel* m, const LauncherTheme& th) {
    if (!begin_flag_modal("Optimize FMV Playback?", m->pgo_confirm_open)) return;
    wrapped("This will rebuild an instrumented binary, run the intro FMV in PGO training mode "
            "(video window open \xE2\x80\x94 do not close or interact with it), then rebuild the "
            "game with those profiles. Existing generated C is reused; the setup wizard is not "
            "run.",
            460);
    gap(8);
    wrapped_in(th.warn,
               "Expect several minutes. Keep this launcher open until training finishes, then the "
               "optimized binary relaunches.",
               460);
    gap(6);
    wrapped_in(th.text_muted,
               "Each peer may run this independently for rollback netplay. Digests must still "
               "match.",
               460);
    gap(12);
    if (ImGui::Button("Start training", ImVec2(160, 32))) launcher_model_pgo_confirm_accept(m);
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(100, 32)) || dialog_escape())
        launcher_model_pgo_confirm_cancel(m);
    ImGui::EndPopup();
}

void draw_fmv_timing_confirm_modal(LauncherModel* m, const LauncherTheme& th) {
    if (!begin_flag_modal("Apply FMV Timing Opt?", m->fmv_timing_confirm_open)) return;
    wrapped("This regenerates game C from game.toml (including load_charge_batch for VLC leaves), "
            "then rebuilds. It does not disable load-delay and does not run PGO training.",
            460);
    gap(8);
    wrapped_in(th.warn,
               "Expect a few minutes for generate + rebuild. The launcher will relaunch the new "
               "binary when done.",
               460);
    gap(6);
    wrapped_in(th.text_muted,
               "Both peers need the same load_charge_batch setting for matching rollback digests.",
               460);
    gap(12);
    if (ImGui::Button("Generate & rebuild", ImVec2(180, 32)))
        launcher_model_fmv_timing_confirm_accept(m);
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(100, 32)) || dialog_escape())
        launcher_model_fmv_timing_confirm_cancel(m);
    ImGui::EndPopup();
}

void draw_skip_confirm_modal(LauncherModel* m) {
    if (!begin_flag_modal("Skip the launcher on boot?", m->skip_confirm_open)) return;
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted("The launcher will no longer appear - the game boots straight in.");
    ImGui::TextUnformatted(kSkipLauncherWayBack);
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
    if (ImGui::Button("Cancel", ImVec2(120, 0)) || dialog_escape()) launcher_model_skip_cancel(m);
    ImGui::SameLine();
    if (ImGui::Button("Skip on Boot", ImVec2(140, 0))) launcher_model_skip_confirm(m);
    ImGui::EndPopup();
}

void draw_restore_defaults_modal(LauncherModel* m) {
    if (!begin_flag_modal("Restore default settings?", m->restore_defaults_confirm_open)) return;
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted("This resets display, audio, controller, and launcher choices. Your "
                           "selected ROM, SRAM, and save states are not changed.");
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
    if (ImGui::Button("Cancel", ImVec2(120, 0)) || dialog_escape())
        launcher_model_cancel_restore_defaults(m);
    ImGui::SameLine();
    if (ImGui::Button("Restore Defaults", ImVec2(150, 0))) launcher_model_restore_defaults(m);
    ImGui::EndPopup();
}

void draw_notice_modal(LauncherModel* m) {
    const std::string name = std::string(m->notice_title) + "###launcher_notice";
    if (!begin_flag_modal(name.c_str(), m->notice_open)) return;
    wrapped(m->notice_text, 460);
    gap(12);
    const char* way = m->notice_action == kLmNoticeOpenMods     ? "Open Mods"
                      : m->notice_action == kLmNoticeUseMemcard ? "Use Anyway"
                                                                : nullptr;
    if (way != nullptr) {
        if (ImGui::Button(way, ImVec2(130, 32))) launcher_model_close_notice(m, 1);
        ImGui::SameLine();
    }
    // Declining a file is a cancel; a refusal with a way elsewhere is only read and closed.
    const char* close = m->notice_action == kLmNoticeUseMemcard ? "Cancel" : "Close";
    if (ImGui::Button(close, ImVec2(100, 32)) || dialog_escape()) launcher_model_close_notice(m, 0);
    ImGui::EndPopup();
}
