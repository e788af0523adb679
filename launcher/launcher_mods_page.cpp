// The Mods view: the ROM-patch block, the choice between the feature browser and the installed
// packages, and the package browser with its details, versions, removal and options.
#include "launcher/imgui_compat.h"
#include "launcher/launcher_colors.h"
#include "launcher/launcher_file_browser.h"
#include "launcher/launcher_mods.h"
#include "launcher/launcher_widgets.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

void muted(const LauncherTheme& th, const char* text) {
    ImGui::TextColored(theme_vec(th.text_muted), "%s", text);
}

void draw_package_list(LauncherModel* m, const LauncherTheme& th, bool features) {
    const RecompLauncherCModProvider* p = m->mod_provider;
    launcher_compat::begin_child_bordered("##mod_list", ImVec2(300, 0));
    const int n = p->package_count(p->user);
    bool shown = false;
    for (int i = 0; i < n; ++i) {
        RecompLauncherCModPackage pkg;
        std::memset(&pkg, 0, sizeof pkg);
        if (!p->package_get(p->user, i, &pkg) || !mod_text_matches(m->mods_search, pkg)) continue;
        shown = true;
        char text[196];
        if (features)
            std::snprintf(text, sizeof text, "%s\n%s", pkg.name, pkg.version);
        else
            std::snprintf(text, sizeof text, "%s\n%s  %s", pkg.name, pkg.version,
                          pkg.enabled ? "[enabled]" : "[disabled]");
        ImGui::PushID(i);
        if (ImGui::Selectable(text, i == m->mods_selected_package, 0, ImVec2(0, 52)))
            m->mods_selected_package = i;
        if (pkg.has_diagnostic) ImGui::TextColored(theme_vec(th.warn), "%s", pkg.diagnostic);
        ImGui::PopID();
    }
    if (!shown) muted(th, "No matching packages.");
    ImGui::EndChild();
}

void draw_version_combo(LauncherModel* m, const RecompLauncherCModPackage& pkg) {
    const RecompLauncherCModProvider* p = m->mod_provider;
    if (p->version_count == nullptr || p->version_get == nullptr || p->select == nullptr) return;
    const int count = p->version_count(p->user, pkg.id);
    if (count < 2) return;
    ImGui::SameLine();
    ImGui::SetNextItemWidth(170);
    if (ImGui::BeginCombo("##mod_version", pkg.version)) {
        for (int j = 0; j < count; ++j) {
            RecompLauncherCModVersion v;
            std::memset(&v, 0, sizeof v);
            if (!p->version_get(p->user, pkg.id, j, &v)) continue;
            ImGui::PushID(j);
            if (ImGui::Selectable(v.version, v.selected != 0) &&
                p->select(p->user, pkg.id, v.version) == 0)
                mod_note_error(m);
            if (v.selected) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Select an installed version (rollback)");
}

void draw_remove(LauncherModel* m, const RecompLauncherCModPackage& pkg) {
    if (!pkg.removable) return;
    ImGui::SameLine();
    if (ImGui::Button("Remove")) ImGui::OpenPopup("Remove mod package?");
    if (!ImGui::BeginPopupModal("Remove mod package?", nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    ImGui::PushTextWrapPos(420);
    ImGui::Text("Remove %s %s from this installation?", pkg.name, pkg.version);
    ImGui::PopTextWrapPos();
    if (ImGui::Button("Cancel", ImVec2(110, 0))) ImGui::CloseCurrentPopup();
    ImGui::SameLine();
    if (ImGui::Button("Remove", ImVec2(110, 0))) {
        mod_remove_package(m, pkg);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// The choice option's editor, shared by the package and feature browsers through the getter.
template <typename ChoiceGet>
bool draw_choice(const RecompLauncherCModOption& o, char* value, size_t size, ChoiceGet get) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(o.label);
    ImGui::SameLine(260);
    ImGui::SetNextItemWidth(230);
    char preview[128];
    std::snprintf(preview, sizeof preview, "%s", value);
    for (int j = 0; j < o.choice_count; ++j) {
        RecompLauncherCModChoice c;
        std::memset(&c, 0, sizeof c);
        if (!get(j, &c) || std::strcmp(c.value, value) != 0) continue;
        std::snprintf(preview, sizeof preview, "%s", c.label[0] ? c.label : c.value);
        break;
    }
    bool changed = false;
    if (ImGui::BeginCombo("##choice", preview)) {
        for (int j = 0; j < o.choice_count; ++j) {
            RecompLauncherCModChoice c;
            std::memset(&c, 0, sizeof c);
            if (!get(j, &c)) continue;
            const bool on = std::strcmp(c.value, value) == 0;
            ImGui::PushID(j);
            if (ImGui::Selectable(c.label, on)) {
                std::snprintf(value, size, "%s", c.value);
                changed = true;
            }
            if (on) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    return changed;
}

void draw_package_options(LauncherModel* m, const RecompLauncherCModPackage& pkg,
                          const LauncherTheme& th) {
    const RecompLauncherCModProvider* p = m->mod_provider;
    char group[96] = "";
    for (int i = 0; i < pkg.option_count; ++i) {
        RecompLauncherCModOption o;
        std::memset(&o, 0, sizeof o);
        if (p->option_get == nullptr || !p->option_get(p->user, pkg.id, i, &o)) continue;
        if (m->mods_search[0] != '\0') {
            RecompLauncherCModPackage probe = pkg;
            std::snprintf(probe.name, sizeof probe.name, "%.127s", o.label);
            // Cut to the record's 511 characters, as a provider would fill it.
            const std::string text = std::string(o.description) + " " + o.group;
            std::snprintf(probe.description, sizeof probe.description, "%.511s", text.c_str());
            if (!mod_text_matches(m->mods_search, probe)) continue;
        }
        if (std::strcmp(o.group, group) != 0) {
            std::snprintf(group, sizeof group, "%s", o.group);
            ImGui::Dummy(ImVec2(0, 6));
            ImGui::TextColored(theme_vec(th.accent), "%s", group[0] ? group : "General");
            ImGui::Separator();
        }
        ImGui::PushID(o.id);
        char value[128];
        std::snprintf(value, sizeof value, "%s", o.value);
        bool changed = false;
        if (o.kind == 0) {
            bool on = std::strcmp(value, "true") == 0;
            if (ImGui::Checkbox(o.label, &on)) {
                std::snprintf(value, sizeof value, "%s", on ? "true" : "false");
                changed = true;
            }
        } else if (o.kind == 1) {
            changed = draw_choice(o, value, sizeof value, [&](int j, RecompLauncherCModChoice* c) {
                return p->choice_get != nullptr && p->choice_get(p->user, pkg.id, o.id, j, c) != 0;
            });
        } else if (o.kind == 3) {
            changed = draw_mod_text_option(o, value, sizeof value);
        } else {
            changed = draw_mod_integer_option(o, value, sizeof value);
        }
        if (ImGui::IsItemHovered() && o.description[0] != '\0')
            ImGui::SetTooltip("%s", o.description);
        if (changed && (p->set_option == nullptr || !p->set_option(p->user, pkg.id, o.id, value)))
            mod_note_error(m);
        ImGui::PopID();
    }
}

void draw_package_detail(LauncherModel* m, const LauncherTheme& th, bool features) {
    const RecompLauncherCModProvider* p = m->mod_provider;
    launcher_compat::begin_child_bordered("##mod_detail", ImVec2(0, 0));
    RecompLauncherCModPackage pkg;
    std::memset(&pkg, 0, sizeof pkg);
    if (!p->package_get(p->user, m->mods_selected_package, &pkg)) {
        muted(th, "Install or select a package to configure it.");
        ImGui::EndChild();
        return;
    }
    ImGui::TextColored(theme_vec(th.accent_alt), "%s", pkg.name);
    ImGui::SameLine();
    muted(th, pkg.version);
    if (pkg.author[0] != '\0')
        draw_linkified_mod_author(pkg.author, pkg.author_links, pkg.author_link_count, th);
    if (pkg.description[0] != '\0') ImGui::TextWrapped("%s", pkg.description);
    if (pkg.source_url[0] != '\0') {
        muted(th, "Source: ");
        ImGui::SameLine(0, 0);
        draw_mod_link(pkg.source_name[0] ? pkg.source_name : "Project page", pkg.source_url, th);
    }
    if (pkg.license[0] != '\0')
        ImGui::TextColored(theme_vec(th.text_muted), "License: %s", pkg.license);
    ImGui::Dummy(ImVec2(0, 4));
    if (!features) {
        bool on = pkg.enabled != 0;
        if (ImGui::Checkbox("Enabled", &on) &&
            (p->enable == nullptr || !p->enable(p->user, pkg.id, on ? 1 : 0)))
            mod_note_error(m);
    }
    draw_version_combo(m, pkg);
    draw_remove(m, pkg);
    ImGui::Separator();
    if (!features && pkg.option_count > 0) draw_package_options(m, pkg, th);
    ImGui::EndChild();
}

void draw_package_browser(LauncherModel* m, const LauncherTheme& th, bool features) {
    const RecompLauncherCModProvider* p = m->mod_provider;
    draw_mod_install_button(m);
    if (p->package_count == nullptr || p->package_get == nullptr) return;
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300);
    ImGui::InputTextWithHint("##mod_search", "Search mods and options...", m->mods_search,
                             sizeof m->mods_search);
    if (m->mods_status[0] != '\0') {
        ImGui::SameLine();
        ImGui::TextColored(theme_vec(th.warn), "%s", m->mods_status);
    }
    ImGui::Dummy(ImVec2(0, 4));
    draw_package_list(m, th, features);
    ImGui::SameLine();
    draw_package_detail(m, th, features);
}

} // namespace

bool mod_remove_package(LauncherModel* m, const RecompLauncherCModPackage& pkg) {
    const RecompLauncherCModProvider* p = m->mod_provider;
    if (p == nullptr || p->remove == nullptr || p->remove(p->user, pkg.id, pkg.version) == 0) {
        mod_note_error(m);
        return false;
    }
    // The entry below takes the removed one's place; the one above stays in view.
    if (m->mods_selected_package > 0) --m->mods_selected_package;
    std::snprintf(m->mods_status, sizeof m->mods_status, "Removed %s %s.", pkg.name, pkg.version);
    return true;
}

void draw_rom_patch(LauncherModel* m, const LauncherTheme& th) {
    static const char* const patterns[] = {"*.ips", "*.ips32", "*.bps"};
    launcher_compat::begin_child_bordered("##rom_patch", ImVec2(0, 170));
    eyebrow("ROM PATCH");
    bool on = m->settings.rom_patch_enabled != 0;
    if (ImGui::Checkbox("Enable ROM patch", &on)) launcher_model_toggle_rom_patch(m);
    ImGui::SameLine(ImGui::GetContentRegionAvail().x - 95 - 70 - 8);
    if (ImGui::Button("Browse...", ImVec2(95, 28)))
        request_path_pick(
            m, kPathPickOpen, "Select ROM patch", patterns, 3, "ROM patches",
            [](LauncherModel* model, const char* path, int) {
                launcher_model_set_rom_patch(model, path);
            },
            0);
    ImGui::SameLine(0, 8);
    const bool empty = m->settings.rom_patch_path[0] == '\0';
    ImGui::BeginDisabled(empty);
    if (ImGui::Button("Clear", ImVec2(70, 28))) launcher_model_clear_rom_patch(m);
    ImGui::EndDisabled();
    if (empty) {
        muted(th, "No patch selected");
    } else {
        char shown[384];
        muted(th, elide_left(m->settings.rom_patch_path, ImGui::GetContentRegionAvail().x, shown,
                             sizeof shown));
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", m->settings.rom_patch_path);
    }
    if (m->rom_patch_help != nullptr && m->rom_patch_help[0] != '\0')
        ImGui::TextWrapped("%s", m->rom_patch_help);
    if (m->rom_patch_message[0] != '\0')
        ImGui::TextColored(theme_vec(th.accent), "%s", m->rom_patch_message);
    ImGui::EndChild();
}

void draw_mods(LauncherModel* m, const LauncherTheme& th) {
    if (m == nullptr) return;
    const RecompLauncherCModProvider* p = m->mod_provider;
    if (p == nullptr && !m->offer_rom_patch) return;
    if (m->offer_rom_patch) draw_rom_patch(m, th);
    if (p == nullptr) return;
    if (m->offer_rom_patch) ImGui::Dummy(ImVec2(0, 8));
    const bool features = mod_feature_browser_available(p);
    if (features) {
        if (ImGui::RadioButton("Features", m->mods_sub_view != 1)) m->mods_sub_view = 0;
        ImGui::SameLine();
        if (ImGui::RadioButton("Installed packages", m->mods_sub_view == 1)) m->mods_sub_view = 1;
        ImGui::Dummy(ImVec2(0, 4));
    } else {
        m->mods_sub_view = 1;
    }
    if (m->mods_sub_view == 1)
        draw_package_browser(m, th, features);
    else
        draw_mod_feature_browser(m, th);
}

// Shared with the feature browser's choice editor.
bool mod_draw_choice_editor(const RecompLauncherCModOption& o, char* value, size_t size,
                            bool (*get)(void* ctx, int index, RecompLauncherCModChoice* out),
                            void* ctx) {
    return draw_choice(o, value, size,
                       [&](int j, RecompLauncherCModChoice* c) { return get(ctx, j, c); });
}
