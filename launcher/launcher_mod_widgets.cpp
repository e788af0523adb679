// The Mods view's shared pieces: the error line, the package search, the author line with its
// links, the install button and the text and integer option editors.
#include "launcher/imgui_compat.h"
#include "launcher/launcher_colors.h"
#include "launcher/launcher_file_browser.h"
#include "launcher/launcher_mods.h"
#include "launcher/launcher_setup_wizard.h"
#include "setup/launcher_pickers.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

namespace {

constexpr float kEditorX = 260, kEditorW = 230;

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

struct ModIntegerEditState {
    int64_t value = 0;
    std::string synced; // the value text the edit was last taken from
};

int64_t parse_or_min(const char* text, int64_t min) {
    if (text == nullptr || text[0] == '\0') return min;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0') return min;
    return v;
}

int64_t clamp_range(int64_t v, int64_t lo, int64_t hi) {
    if (hi < lo) return lo;
    return v < lo ? lo : (v > hi ? hi : v);
}

void editor_label(const char* label) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    ImGui::SameLine(kEditorX);
    ImGui::SetNextItemWidth(kEditorW);
}

} // namespace

void mod_note_error(LauncherModel* m) {
    if (m == nullptr) return;
    const RecompLauncherCModProvider* p = m->mod_provider;
    const char* text = p != nullptr && p->error != nullptr ? p->error(p->user) : nullptr;
    std::snprintf(m->mods_status, sizeof m->mods_status, "%s",
                  text != nullptr && text[0] != '\0' ? text : "The mod operation failed.");
    std::fprintf(stderr, "corvane: mods: %s\n", m->mods_status);
}

bool mod_text_matches(const char* query, const RecompLauncherCModPackage& p) {
    if (query == nullptr || query[0] == '\0') return true;
    const std::string hay =
        lower(std::string(p.name) + " " + p.id + " " + p.author + " " + p.description);
    return hay.find(lower(query)) != std::string::npos;
}

void draw_mod_link(const char* label, const char* url, const LauncherTheme& th) {
    if (setup_url_is_web_address(url)) {
        setup_url_link(label, url);
        return;
    }
    // Not a web address: shown as text, never handed to the system.
    ImGui::TextColored(theme_vec(th.text_muted), "%s", label);
}

void draw_linkified_mod_author(const char* author, const RecompLauncherCModAuthorLink* links,
                               int count, const LauncherTheme& th) {
    if (author == nullptr || author[0] == '\0') return;
    const ImVec2 spacing = ImGui::GetStyle().ItemSpacing;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, spacing.y));
    ImGui::TextColored(theme_vec(th.text_muted), "by: ");
    const std::string text = author;
    size_t p = 0;
    while (p < text.size()) {
        size_t best = std::string::npos;
        const RecompLauncherCModAuthorLink* link = nullptr;
        for (int i = 0; links != nullptr && i < count && i < 8; ++i) {
            if (links[i].name[0] == '\0' || links[i].url[0] == '\0') continue;
            const size_t at = text.find(links[i].name, p);
            if (at < best) {
                best = at;
                link = &links[i];
            }
        }
        ImGui::SameLine();
        if (link == nullptr) {
            ImGui::TextColored(theme_vec(th.text_muted), "%s", text.c_str() + p);
            break;
        }
        if (best > p) {
            ImGui::TextColored(theme_vec(th.text_muted), "%s", text.substr(p, best - p).c_str());
            ImGui::SameLine();
        }
        ImGui::PushID(int(best));
        draw_mod_link(link->name, link->url, th);
        ImGui::PopID();
        p = best + std::strlen(link->name);
    }
    ImGui::PopStyleVar();
}

// The package the player picked, from the desktop dialog at once or from the launcher's own
// browser a few frames later.
static void install_picked(LauncherModel* m, const char* path, int) {
    const RecompLauncherCModProvider* p = m->mod_provider;
    if (p != nullptr && p->install != nullptr && p->install(p->user, path) != 0)
        std::snprintf(m->mods_status, sizeof m->mods_status, "%s",
                      "Package installed. Changes apply when you press PLAY.");
    else
        mod_note_error(m);
}

void draw_mod_install_button(LauncherModel* m) {
    const RecompLauncherCModProvider* p = m->mod_provider;
    const char* ext = p->package_extension != nullptr && p->package_extension[0] != '\0'
                          ? p->package_extension
                          : ".psxmod";
    const char* label = p->package_picker_label != nullptr && p->package_picker_label[0] != '\0'
                            ? p->package_picker_label
                            : "Corvane mod package (.psxmod)";
    char button[96], pattern[64];
    std::snprintf(button, sizeof button, "Install %s", ext);
    std::snprintf(pattern, sizeof pattern, "*%s", ext);
    if (!ImGui::Button(button)) return;
    const char* patterns[] = {pattern};
    request_path_pick(m, kPathPickOpen, "Install Mod Package", patterns, 1, label, install_picked,
                      0);
}

bool draw_mod_text_option(const RecompLauncherCModOption& option, char* value, size_t size) {
    static char edit[128];
    static ImGuiID owner = 0;
    editor_label(option.label);
    const ImGuiID id = ImGui::GetID("##text");
    if (id != owner) std::snprintf(edit, sizeof edit, "%s", value);
    ImGui::InputText("##text", edit, sizeof edit);
    if (ImGui::IsItemActivated()) owner = id;
    bool changed = false;
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        std::snprintf(value, size, "%s", edit);
        changed = true;
    }
    if (ImGui::IsItemDeactivated() && owner == id) owner = 0;
    return changed;
}

int64_t mod_integer_commit_value(const RecompLauncherCModOption& option, int64_t value) {
    const int64_t v = clamp_range(value, option.min, option.max);
    const uint64_t step = option.step < 2 ? 1 : uint64_t(option.step);
    // v is at least the minimum, so the unsigned difference is the true distance.
    const uint64_t over = (uint64_t(v) - uint64_t(clamp_range(option.min, option.min, v))) % step;
    return int64_t(uint64_t(v) - over);
}

bool draw_mod_integer_option(const RecompLauncherCModOption& option, char* value, size_t size) {
    static std::unordered_map<ImGuiID, ModIntegerEditState> edits;
    editor_label(option.label);
    const ImGuiID id = ImGui::GetID("##integer");
    ModIntegerEditState& state = edits[id];
    if (state.synced != value) {
        state.value = clamp_range(parse_or_min(value, option.min), option.min, option.max);
        state.synced = value;
    }
    const int64_t step = option.step < 2 ? 1 : option.step;
    const bool reported =
        ImGui::InputScalar("##integer", ImGuiDataType_S64, &state.value, &step, &step, "%lld");
    const bool commit = ImGui::IsItemDeactivatedAfterEdit() || (reported && !ImGui::IsItemActive());
    if (!commit) return false;
    state.value = mod_integer_commit_value(option, state.value);
    std::snprintf(value, size, "%lld", static_cast<long long>(state.value));
    state.synced = value;
    return true;
}
