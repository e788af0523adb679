// The setup wizard's two steps and the job progress dialog. Host and title texts only ever fill
// a fixed format; they are never used as one.
#include "launcher/launcher_setup_wizard.h"

#include "launcher/imgui_compat.h"
#include "launcher/launcher_colors.h"
#include "launcher/launcher_file_browser.h"
#include "launcher/launcher_widgets.h"
#include "setup/launcher_jobs.h"
#include "setup/launcher_pickers.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

void (*g_setup_open_url)(const char* url) = nullptr;

namespace {

// Where the links of the build-tools and disc steps point.
const char* const kToolchainRepoName = "mirdane-toolchains";
const char* const kToolchainRepoUrl = "https://github.com/mirdane/mirdane-toolchains";
const char* const kToolchainReleasesUrl = "https://github.com/mirdane/mirdane-toolchains/releases";
const char* const kDumpToolName = "redumper";
const char* const kDumpToolUrl = "https://github.com/superg/redumper";

const char* const kZipPatterns[] = {"*.zip"};
const char* const kBiosPatterns[] = {"*.bin", "*.rom"};
const char* const kPsxCueOnly[] = {"*.cue"};
const char* const kDumpPatterns[] = {"*.cue", "*.iso", "*.bin", "*.img", "*.car", "*.chd", "*.*"};

__attribute__((format(printf, 1, 2))) std::string fill(const char* format, ...) {
    char buf[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}

const char* or_default(const char* text, const char* fallback) {
    return text != nullptr && text[0] != '\0' ? text : fallback;
}
const char* subject(const LauncherModel* m) {
    return or_default(m->media_noun, "ROM");
}
const char* game(const LauncherModel* m) {
    return or_default(m->title, "this game");
}

bool contains_ci(const char* hay, const char* needle) {
    const size_t n = std::strlen(needle);
    for (const char* p = hay; *p != '\0'; ++p) {
        size_t i = 0;
        while (i < n && p[i] != '\0' &&
               std::toupper(static_cast<unsigned char>(p[i])) ==
                   std::toupper(static_cast<unsigned char>(needle[i])))
            ++i;
        if (i == n) return true;
    }
    return false;
}

bool media_usable(const LauncherModel* m) {
    return m->media_selected && m->media_path[0] != '\0' &&
           std::strcmp(m->media_size_label, "--") != 0;
}

bool media_accepted(const LauncherModel* m) {
    if (!m->media_selected || std::strcmp(m->media_size_label, "--") == 0) return false;
    return !launcher_profile_disc_based(m->profile) ||
           (m->disc_verdict != 0 && m->disc_verdict != 3);
}

void gap(float h) {
    ImGui::Dummy(ImVec2(0, h));
}

void text_in(const LauncherColor& c, const std::string& text, bool wrap = true) {
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(c));
    if (wrap) ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.c_str());
    if (wrap) ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

void status_mark(bool ok, const LauncherTheme& th) {
    text_in(ok ? th.ok : th.warn, ok ? "OK" : "Needed", false);
    ImGui::SameLine();
}

void path_cell(const char* path, const char* empty, float width, const LauncherTheme& th) {
    char buf[512];
    const bool set = path[0] != '\0';
    elide_left(set ? path : empty, width, buf, sizeof buf);
    text_in(set ? th.text : th.text_muted, buf, false);
    ImGui::SameLine();
}

bool padded_button(const char* label, const ImVec2& size) {
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
    const bool pressed = ImGui::Button(label, size);
    ImGui::PopStyleVar();
    return pressed;
}

void job_texts(const LauncherModel* m, const LauncherTheme& th) {
    if (m->status_text[0] != '\0') {
        gap(8);
        text_in(th.ok, m->status_text);
    }
    if (m->error_text[0] != '\0') {
        gap(6);
        text_in(th.warn, m->error_text);
    }
}

bool update_mode(const LauncherModel* m) {
    return m->toolchain_ready && m->toolchain_update_available && !m->toolchain_update_skipped;
}

// Returns true when a job started (the caller then shows the progress dialog instead).
bool draw_toolchain_step(LauncherModel* m, const LauncherTheme& th) {
    const bool update = update_mode(m);
    text_in(th.accent, update ? "Toolchain update" : "Build tools", false);
    text_in(th.text_muted,
            update ? fill("%s found a newer portable cmake/clang pack. Update now (recommended), "
                          "keep your current install for this session, or install from an "
                          "offline zip.",
                          game(m))
                   : fill("%s builds game sources on your machine. Install the portable "
                          "cmake/clang pack (cmake-clang-v1), or provide a matching zip for "
                          "offline setup.",
                          game(m)));
    gap(12);
    ImGui::TextUnformatted("1. Portable toolchain");
    text_in(th.text_muted,
            "Automatic download pulls the latest cmake-clang-v1 release and caches it for reuse "
            "across titles (no per-game version pin). Uncheck to browse a local zip instead (for "
            "offline machines, grab a release asset from the repo below).");
    if (update || m->toolchain_current_version[0] != '\0' ||
        m->toolchain_latest_version[0] != '\0') {
        gap(4);
        text_in(update ? th.warn : th.ok,
                fill("Installed: %s   Latest: %s",
                     or_default(m->toolchain_current_version, "\xE2\x80\x94"),
                     or_default(m->toolchain_latest_version, "\xE2\x80\x94")));
    }
    gap(4);
    text_in(th.text_muted, "Source / manual download:", false);
    ImGui::SameLine();
    setup_url_link(kToolchainRepoName, kToolchainRepoUrl);
    gap(6);
    bool automatic = m->toolchain_auto_download != 0;
    if (ImGui::Checkbox(update ? "Download toolchain update##tc"
                               : "Download latest portable toolchain##tc",
                        &automatic)) {
        m->toolchain_auto_download = automatic ? 1 : 0;
        if (automatic) m->error_text[0] = '\0';
    }
    if (!automatic) {
        gap(8);
        ImGui::TextUnformatted("Toolchain zip");
        text_in(th.text_muted, fill("Select a cmake-clang-v1-*.zip asset from the %s releases.",
                                    kToolchainRepoName));
        setup_url_link("Open mirdane-toolchains releases", kToolchainReleasesUrl);
        gap(4);
        status_mark(m->toolchain_zip_path[0] != '\0', th);
        path_cell(m->toolchain_zip_path, "(none selected)", 320, th);
        if (padded_button("Browse zip\xE2\x80\xA6##tc", ImVec2(128, 32)))
            request_file_picker(m, kPickToolchainZip, "Select cmake-clang-v1 toolchain zip",
                                kZipPatterns, 1, "Toolchain zip archives", true);
    }
    job_texts(m, th);
    gap(14);
    const bool can = launcher_model_can_advance_toolchain(m) != 0;
    if (!can) ImGui::BeginDisabled();
    const bool next = ImGui::Button(update ? "Update##tc_next" : "Next##tc_next", ImVec2(140, 34));
    if (!can) ImGui::EndDisabled();
    if (!can) launcher_compat::item_tooltip("Enable automatic download or select a toolchain zip");
    if (next && can) launcher_model_start_ensure_toolchain(m);
    if (update) {
        ImGui::SameLine();
        if (ImGui::Button("Skip for now##tc_skip", ImVec2(140, 34)))
            launcher_model_skip_toolchain_update(m);
        launcher_compat::item_tooltip("Keep the installed toolchain for this session.");
    }
    ImGui::SameLine();
    if (ImGui::Button("Quit", ImVec2(100, 34))) m->exit_request = kLauncherClosed;
    return m->job_running != 0;
}

void draw_bios_row(LauncherModel* m, const LauncherTheme& th, SetupFamily family) {
    const bool psx = family == kFamilyPlayStation;
    ImGui::TextUnformatted(family == kFamilyGba ? "1. GBA BIOS (required)"
                           : psx                ? "1. PlayStation BIOS (optional)"
                                                : "1. BIOS");
    text_in(
        th.text_muted,
        family == kFamilyGba
            ? "Browse for your gba_bios.bin dump (16 KB, SHA-1 300c20df\xE2\x80\xA6 \xE2\x80\x94 "
              "dumped from a Game Boy Advance). Setup packages do not ship a redistributable "
              "GBA BIOS."
        : psx ? "Default: bundled Corvane BIOS. Setup auto-selects SCPH1001.BIN if it finds a "
                "validated dump beside the install; otherwise browse for your own (exactly "
                "512 KB)."
              : "Browse for a BIOS image required by this console.");
    status_mark(m->bios_ok != 0, th);
    const bool set = m->settings.bios_path[0] != '\0';
    path_cell(m->settings.bios_path, psx ? "Corvane BIOS" : "(none selected)", 300, th);
    if (padded_button("Browse BIOS##setup", ImVec2(120, 32)))
        request_file_picker(m, kPickBios,
                            family == kFamilyGba ? "Select GBA BIOS (gba_bios.bin)"
                            : psx                ? "Select PlayStation BIOS (SCPH1001.BIN)"
                                                 : "Select BIOS file",
                            kBiosPatterns, 2, "BIOS image (.bin .rom)", true);
    if (psx) {
        ImGui::SameLine();
        if (!set) ImGui::BeginDisabled();
        const bool use = padded_button("Use Corvane BIOS##setup", ImVec2(160, 32));
        if (!set) ImGui::EndDisabled();
        launcher_compat::item_tooltip(set ? "Switch to bundled Corvane BIOS (no rebuild)."
                                          : "Corvane BIOS is already selected.");
        if (use && set) launcher_model_request_bios_path(m, "");
    }
    if (m->bios_status_text[0] != '\0')
        text_in(m->bios_ok && !m->bios_needs_generate ? th.text_muted : th.warn,
                m->bios_status_text);
    gap(12);
}

void draw_media_row(LauncherModel* m, const LauncherTheme& th, SetupFamily family, bool bios_row) {
    const bool psx = family == kFamilyPlayStation;
    ImGui::TextUnformatted(fill("%s. %s image", bios_row ? "2" : "1", subject(m)).c_str());
    if (psx) {
        text_in(th.text_muted,
                fill("NOTE: a .cue + .bin dump keeps every track of the disc, its audio tracks "
                     "too; a single-track .iso is accepted for a disc that has no other track. "
                     "%s (%s) makes such dumps from your own disc. You cannot convert a "
                     "single-track .bin or .iso to multitrack.",
                     kDumpToolName, kDumpToolUrl));
        setup_url_link(kDumpToolName, kDumpToolUrl);
    } else {
        text_in(th.text_muted,
                family == kFamilyGba    ? "Select your verified Game Boy Advance ROM (.gba)."
                : family == kFamilySnes ? "Select your Super Nintendo ROM (.sfc / .smc)."
                                        : "Select your game ROM file.");
    }
    status_mark(media_accepted(m), th);
    path_cell(m->media_path, "(none selected)", 360, th);
    const LauncherSystemProfile* p = m->profile;
    const bool patterns = p != nullptr && p->file_pattern_count > 0;
    if (padded_button(fill("Browse %s##setup", subject(m)).c_str(), ImVec2(128, 32)))
        request_file_picker(
            m, kPickGameMedia,
            (psx ? fill("Select %s (.cue)", subject(m)) : fill("Select %s", subject(m))).c_str(),
            patterns ? p->file_patterns : nullptr, patterns ? p->file_pattern_count : 0,
            patterns ? p->file_type_text : nullptr, true);
    if (launcher_profile_disc_based(p)) draw_verdict_block(m, th, ImGui::GetContentRegionAvail().x);
    const std::string warning = setup_track_image_warning(m);
    if (!warning.empty()) text_in(th.warn, warning);
}

// Returns true when a job started.
bool draw_prepare_section(LauncherModel* m, const LauncherTheme& th, SetupFamily family,
                          bool bios_row) {
    const bool psx = family == kFamilyPlayStation;
    const char* number = bios_row ? "3" : "2";
    gap(12);
    ImGui::TextUnformatted(
        (m->generate_label != nullptr && m->generate_label[0] != '\0'
             ? fill("%s. %s", number, m->generate_label)
             : fill("%s. %s", number, psx ? "Generate from disc" : "Convert raw dump (optional)"))
            .c_str());
    text_in(th.text_muted,
            or_default(m->prepare_help,
                       psx ? "Uses the selected .cue + track .bin files with the local SDK, then "
                             "verifies digests against the game identity. Always point Generate "
                             "at the .cue when both files exist."
                           : "If your disc image is a raw dump that this game cannot boot "
                             "directly, convert it here. Output is written next to the game."));
    const char* label =
        or_default(m->prepare_label, m->rebuild_after_generate && m->rebuild != nullptr
                                         ? "Generate & rebuild\xE2\x80\xA6"
                                     : psx ? "Prepare disc\xE2\x80\xA6"
                                           : "Convert raw dump\xE2\x80\xA6");
    if (m->offer_prepare_action) {
        const bool usable = media_usable(m);
        if (!usable) ImGui::BeginDisabled();
        const bool pressed = ImGui::Button(label, ImVec2(240, 32));
        if (!usable) ImGui::EndDisabled();
        if (!usable)
            launcher_compat::item_tooltip(fill("Select a verified %s first", subject(m)).c_str());
        if (pressed && usable) launcher_model_start_prepare_disc(m, m->media_path);
    } else if (ImGui::Button(label, ImVec2(240, 32))) {
        char out[512] = {};
        const bool picked =
            psx ? launcher_pick_file("Select disc (.cue)", kPsxCueOnly, 1,
                                     "PlayStation disc (.cue)", out, sizeof out)
                : launcher_pick_file("Select raw disc dump to convert", kDumpPatterns, 7,
                                     "Disc dump", out, sizeof out);
        if (picked) launcher_model_start_prepare_disc(m, out);
    }
    return m->job_running != 0;
}

bool draw_media_step(LauncherModel* m, const LauncherTheme& th) {
    const SetupFamily family = setup_platform_family(m->platform_name);
    const bool confirm_only = launcher_model_setup_media_confirm_only(m) != 0;
    const bool bios_row = m->offer_bios_choice != 0;
    text_in(th.accent, setup_media_title(m), false);
    text_in(th.text_muted, setup_media_intro(m));
    gap(10);
    if (bios_row) draw_bios_row(m, th, family);
    draw_media_row(m, th, family, bios_row);
    if (!confirm_only && (m->prepare_disc != nullptr || m->generate != nullptr) &&
        draw_prepare_section(m, th, family, bios_row))
        return true;
    job_texts(m, th);
    gap(14);
    if (m->offer_toolchain_step) {
        if (ImGui::Button("Back", ImVec2(100, 34))) {
            m->setup_step = 0;
            m->toolchain_update_skipped = 0;
            m->error_text[0] = '\0';
            m->status_text[0] = '\0';
        }
        ImGui::SameLine();
    }
    const bool can_finish = launcher_model_can_finish_setup(m) != 0;
    if (!m->setup_forced) {
        if (!can_finish) ImGui::BeginDisabled();
        const bool finish =
            ImGui::Button(confirm_only ? (bios_row ? "Confirm BIOS and disc" : "Confirm disc")
                                       : "Continue to launcher",
                          ImVec2(220, 34));
        if (!can_finish) ImGui::EndDisabled();
        const std::string why = can_finish ? std::string() : setup_finish_tooltip(m);
        if (!why.empty()) launcher_compat::item_tooltip(why.c_str());
        if (finish && can_finish) {
            launcher_model_finish_setup(m);
            ImGui::CloseCurrentPopup();
        }
        ImGui::SameLine();
    } else if (can_finish && m->exit_request != kLauncherRelaunch) {
        launcher_model_finish_setup(m);
        ImGui::CloseCurrentPopup();
    }
    if (ImGui::Button("Quit", ImVec2(100, 34))) m->exit_request = kLauncherClosed;
    return false;
}

void center_next_window() {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2),
                            ImGuiCond_Always, ImVec2(0.5f, 0.5f));
}

} // namespace

SetupFamily setup_platform_family(const char* name) {
    if (name == nullptr) return kFamilyOther;
    if (contains_ci(name, "PLAYSTATION") || contains_ci(name, "PSX") || contains_ci(name, "PS1"))
        return kFamilyPlayStation;
    if (contains_ci(name, "GAME BOY ADVANCE") || contains_ci(name, "GBA")) return kFamilyGba;
    if (contains_ci(name, "SUPER NINTENDO") || contains_ci(name, "SNES")) return kFamilySnes;
    return kFamilyOther;
}

std::string setup_media_title(const LauncherModel* m) {
    if (!launcher_model_setup_media_confirm_only(m)) return "Setup required";
    return m->offer_bios_choice ? "Confirm BIOS and disc" : "Confirm disc";
}

std::string setup_media_intro(const LauncherModel* m) {
    const SetupFamily family = setup_platform_family(m->platform_name);
    const bool bios = m->offer_bios_choice != 0;
    const char* g = game(m);
    const char* s = subject(m);
    if (launcher_model_setup_media_confirm_only(m)) {
        if (family == kFamilyPlayStation && bios)
            return fill("This build is already generated. Select a PlayStation BIOS (or keep "
                        "Corvane BIOS) and a Redump-style .cue with sibling .bin tracks so %s can "
                        "launch. Your previous disc/BIOS picks were cleared from settings.",
                        g);
        if (bios)
            return fill("This build is already ready. Confirm a BIOS image and a playable %s "
                        "below \xE2\x80\x94 previous picks were cleared from settings.",
                        s);
        return fill("This build is already ready. Confirm a playable %s below \xE2\x80\x94 the "
                    "previous pick was cleared from settings.",
                    s);
    }
    if (family == kFamilySnes)
        return fill("%s needs a playable Super Nintendo %s before you can launch. Pick your file "
                    "below (you must legally own this dump).",
                    g, s);
    if (bios && family == kFamilyPlayStation)
        return fill("%s needs a playable %s before you can launch. This build includes a bundled "
                    "BIOS (Corvane BIOS) by default. Setup also looks for a retail SCPH1001.BIN "
                    "beside the install and uses it when found; otherwise Corvane BIOS stays "
                    "selected. Use a Redump-style .cue with sibling .bin tracks (a single-track "
                    ".iso is accepted too). Pick your %s below (you must legally own these "
                    "dumps).",
                    g, s, s);
    if (bios && family == kFamilyGba)
        return fill("%s needs a Game Boy Advance BIOS dump and a playable %s before you can "
                    "launch. Pick both below (you must legally own these dumps).",
                    g, s);
    if (bios && family == kFamilyOther)
        return fill("%s needs a BIOS image and a playable %s before you can launch. Pick both "
                    "below (you must legally own these dumps).",
                    g, s);
    return fill("%s needs a playable %s before you can launch. Pick your file below (you must "
                "legally own this dump).",
                g, s);
}

std::string setup_finish_tooltip(const LauncherModel* m) {
    if (!m->media_selected || m->media_path[0] == '\0')
        return fill("Select a %s first", subject(m));
    if (m->job_running) return "Wait for the current job to finish";
    if (m->offer_bios_choice && !m->bios_ok) return "BIOS check required";
    if (m->netplay_enabled && launcher_profile_disc_based(m->profile) && !m->disc_fingerprint_ok)
        return "Disc mount / track layout not accepted";
    return std::string();
}

std::string setup_track_image_warning(const LauncherModel* m) {
    if (setup_platform_family(m->platform_name) != kFamilyPlayStation || !m->media_selected ||
        m->media_path[0] == '\0')
        return std::string();
    const char* dot = std::strrchr(m->media_path, '.');
    if (dot == nullptr) return std::string();
    for (const char* ext : {".bin", ".img", ".car"})
        if (lps_streq_ci(ext, dot))
            return fill("You picked a track image (%s). Prefer the matching .cue in the same "
                        "folder so multitrack discs are handled correctly.",
                        dot);
    return std::string();
}

bool setup_status_is_warning(const char* status) {
    if (status == nullptr) return false;
    return std::strncmp(status, "WARNING", 7) == 0 || std::strstr(status, "Do not close") ||
           std::strstr(status, "DO NOT");
}

bool setup_url_is_web_address(const char* url) {
    if (url == nullptr) return false;
    size_t scheme = 0;
    if (strncasecmp(url, "https://", 8) == 0)
        scheme = 8;
    else if (strncasecmp(url, "http://", 7) == 0)
        scheme = 7;
    else
        return false;
    const char* host = url + scheme;
    if (*host == '\0' || *host == '/' || *host == '?' || *host == '#') return false;
    for (const char* p = url; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c <= 0x20 || c == 0x7F || c == '"' || c == '\'' || c == '\\' || c == '`') return false;
    }
    return true;
}

void setup_url_link(const char* label, const char* url) {
    // This ImGui has no link colour of its own: the theme's second accent stands in.
    ImGui::PushStyleColor(ImGuiCol_Text, g_th != nullptr ? theme_vec(g_th->accent_alt)
                                                         : ImGui::GetStyleColorVec4(ImGuiCol_Text));
    ImGui::TextUnformatted(label);
    ImGui::PopStyleColor();
    if (ImGui::IsItemHovered()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::SetTooltip("%s", url);
    }
    if (!ImGui::IsItemClicked(ImGuiMouseButton_Left) || !setup_url_is_web_address(url)) return;
    if (g_setup_open_url != nullptr)
        g_setup_open_url(url);
    else
        launcher_compat::open_url_in_system_browser(url);
}

void draw_setup_wizard_modal(LauncherModel* m, const LauncherTheme& th) {
    launcher_model_poll_prepare_disc(m);
    if (m->job_running) {
        draw_setup_progress_modal(m, th);
        return;
    }
    const char* name = "First-run setup";
    if (!ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
    const bool embedded = g_rom_picker.open && g_rom_picker.embed;
    center_next_window();
    ImGui::SetNextWindowSize(ImVec2(embedded ? 720.0f : 640.0f, 0));
    ImGui::SetNextWindowSizeConstraints(
        ImVec2(520, 0), ImVec2(FLT_MAX, ImGui::GetMainViewport()->WorkSize.y * 0.92f));
    if (!ImGui::BeginPopupModal(name, nullptr,
                                ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize))
        return;
    bool job_started = false;
    if (embedded)
        draw_builtin_rom_picker_contents(m, th, false);
    else if (m->offer_toolchain_step && m->setup_step == 0)
        job_started = draw_toolchain_step(m, th);
    else
        job_started = draw_media_step(m, th);
    if (job_started) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    if (job_started) draw_setup_progress_modal(m, th);
}

void draw_setup_progress_modal(LauncherModel* m, const LauncherTheme& th) {
    const char* name = "Setup progress";
    if (!ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
    center_next_window();
    ImGui::SetNextWindowSize(ImVec2(480, 0));
    if (!ImGui::BeginPopupModal(name, nullptr,
                                ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                    ImGuiWindowFlags_NoCollapse |
                                    ImGuiWindowFlags_AlwaysAutoResize))
        return;
    text_in(th.accent, or_default(m->job_title, or_default(m->prepare_label, "Setup")));
    text_in(th.text_muted,
            fill("Please wait \xE2\x80\x94 %s is working. Do not close this window.", game(m)));
    gap(14);
    const char* status = or_default(m->status_text, "Working\xE2\x80\xA6");
    text_in(setup_status_is_warning(status) ? th.warn : th.accent, status);
    gap(8);
    ImGui::ProgressBar(m->job_progress >= 0 ? m->job_progress : m->job_anim, ImVec2(-1, 14), "");
    if (m->error_text[0] != '\0') {
        gap(8);
        text_in(th.warn, m->error_text);
    }
    // The job's end (seen by the model's poll) lets the wizard take the screen back.
    if (!m->job_running) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}
