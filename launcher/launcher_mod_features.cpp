// The Mods view's feature browser: every installed package's features in groups, switched one
// by one or all at once, with their owner files, validation messages and options.
#include "launcher/imgui_compat.h"
#include "launcher/launcher_colors.h"
#include "launcher/launcher_file_browser.h"
#include "launcher/launcher_mods.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

void muted(const LauncherTheme& th, const char* text) {
    ImGui::TextColored(theme_vec(th.text_muted), "%s", text);
}

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

bool feature_matches(const char* query, const RecompLauncherCModFeature& f) {
    if (query == nullptr || query[0] == '\0') return true;
    const std::string hay =
        lower(std::string(f.name) + " " + f.id + " " + f.group + " " + f.author + " " +
              f.description + " " + f.package_name + " " + f.package_id + " " + f.diagnostic);
    return hay.find(lower(query)) != std::string::npos;
}

void status(LauncherModel* m, const char* text) {
    std::snprintf(m->mods_status, sizeof m->mods_status, "%s", text);
}

// The provider's error text, else the plain failure text.
std::string error_text(const RecompLauncherCModProvider* p) {
    const char* e = p->error != nullptr ? p->error(p->user) : nullptr;
    return e != nullptr && e[0] != '\0' ? e : "";
}

std::vector<ModFeatureListItem> build_list(LauncherModel* m, int n) {
    const RecompLauncherCModProvider* p = m->mod_provider;
    std::vector<ModFeatureListItem> rows;
    for (int i = 0; i < n; ++i) {
        ModFeatureListItem row;
        std::memset(&row, 0, sizeof row);
        row.index = i;
        if (!p->feature_get(p->user, i, &row.feature)) continue;
        if (row.feature.hidden_when_disabled && !row.feature.enabled) continue;
        if (!feature_matches(m->mods_search, row.feature)) continue;
        rows.push_back(row);
    }
    std::stable_sort(rows.begin(), rows.end(), mod_feature_less);
    return rows;
}

void draw_toolbar(LauncherModel* m, const LauncherTheme& th) {
    draw_mod_install_button(m);
    ImGui::SameLine();
    if (ImGui::Button("Enable all")) set_all_mod_features(m, true);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Enable every installed mod feature");
    ImGui::SameLine();
    if (ImGui::Button("Disable all")) set_all_mod_features(m, false);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Disable every installed mod feature");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300);
    ImGui::InputTextWithHint("##mod_search", "Search features, groups, packages...", m->mods_search,
                             sizeof m->mods_search);
    if (m->mods_status[0] != '\0') {
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextColored(theme_vec(th.warn), "%s", m->mods_status);
        ImGui::PopTextWrapPos();
    }
    ImGui::Dummy(ImVec2(0, 4));
}

void draw_row(LauncherModel* m, const LauncherTheme& th, const ModFeatureListItem& row) {
    const RecompLauncherCModProvider* p = m->mod_provider;
    const RecompLauncherCModFeature& f = row.feature;
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.id);
    bool on = f.enabled != 0;
    if (ImGui::Checkbox("##enabled", &on) &&
        p->feature_enable(p->user, f.package_id, f.id, on ? 1 : 0) == 0) {
        const std::string e = error_text(p);
        status(m, e.empty() ? "The mod operation failed." : e.c_str());
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s %s", on ? "Disable" : "Enable", f.name);
    ImGui::SameLine();
    if (f.has_diagnostic) {
        ImGui::TextColored(theme_vec(th.warn), "!");
        if (ImGui::IsItemHovered() && f.diagnostic[0] != '\0')
            ImGui::SetTooltip("%s", f.diagnostic);
        ImGui::SameLine();
    }
    char text[320];
    std::snprintf(text, sizeof text, "%s\n%s%s%s", f.name,
                  f.package_name[0] ? f.package_name : f.package_id,
                  f.package_version[0] ? "  " : "", f.package_version);
    if (ImGui::Selectable(text, row.index == m->mods_selected_feature, 0, ImVec2(0, 44)))
        m->mods_selected_feature = row.index;
    ImGui::PopID();
    ImGui::PopID();
}

void draw_list(LauncherModel* m, const LauncherTheme& th,
               const std::vector<ModFeatureListItem>& rows, int n) {
    launcher_compat::begin_child_bordered("##mod_feature_list", ImVec2(330, 0));
    size_t i = 0;
    bool drawn = false;
    while (i < rows.size()) {
        size_t end = i;
        while (end < rows.size() &&
               std::strcmp(rows[end].feature.group, rows[i].feature.group) == 0)
            ++end;
        const char* group = rows[i].feature.group;
        ImGui::PushID(group[0] ? group : "##general");
        if (m->mods_search[0] != '\0') ImGui::SetNextItemOpen(true);
        if (ImGui::CollapsingHeader(group[0] ? group : "General", ImGuiTreeNodeFlags_DefaultOpen)) {
            for (size_t k = i; k < end; ++k) {
                draw_row(m, th, rows[k]);
                drawn = true;
            }
        }
        ImGui::PopID();
        i = end;
    }
    if (!drawn) muted(th, n > 0 ? "No matching features." : "No mod features installed.");
    ImGui::EndChild();
}

bool is_folder(const char* kind) {
    return std::strcmp(kind, "directory") == 0 || std::strcmp(kind, "folder") == 0;
}

// The resource a pick is for, kept until the pick answers (the launcher's own browser answers
// on a later frame).
struct PendingResource {
    std::string package_id, feature_id, resource_id, label;
} s_pending_resource;

void resource_picked(LauncherModel* m, const char* path, int) {
    const RecompLauncherCModProvider* p = m->mod_provider;
    const PendingResource& r = s_pending_resource;
    if (p == nullptr || p->feature_resource_set_path == nullptr) return;
    if (p->feature_resource_set_path(p->user, r.package_id.c_str(), r.feature_id.c_str(),
                                     r.resource_id.c_str(), path) != 0) {
        char text[256];
        std::snprintf(text, sizeof text, "%s verified. Changes apply on PLAY.", r.label.c_str());
        status(m, text);
    } else {
        mod_note_error(m);
    }
}

void pick_resource(LauncherModel* m, const RecompLauncherCModFeature& f,
                   const RecompLauncherCModResource& r) {
    s_pending_resource = {f.package_id, f.id, r.id, r.label};
    if (is_folder(r.format)) {
        request_path_pick(m, kPathPickFolder, r.label, nullptr, 0, nullptr, resource_picked, 0);
    } else {
        std::vector<std::string> pieces;
        std::string all = r.file_patterns;
        for (size_t at = 0; at <= all.size();) {
            const size_t comma = std::min(all.find(',', at), all.size());
            if (comma > at) pieces.push_back(all.substr(at, comma - at));
            at = comma + 1;
        }
        std::vector<const char*> patterns;
        for (const std::string& s : pieces)
            patterns.push_back(s.c_str());
        request_path_pick(m, kPathPickOpen, r.label, patterns.empty() ? nullptr : patterns.data(),
                          int(patterns.size()),
                          r.file_description[0] ? r.file_description : nullptr, resource_picked, 0);
    }
}

void draw_resources(LauncherModel* m, const LauncherTheme& th, const RecompLauncherCModFeature& f) {
    const RecompLauncherCModProvider* p = m->mod_provider;
    if (p->feature_resource_count == nullptr || p->feature_resource_get == nullptr ||
        p->feature_resource_set_path == nullptr)
        return;
    const int count = p->feature_resource_count(p->user, f.package_id, f.id);
    if (count <= 0) return;
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::TextColored(theme_vec(th.accent), "Required owner files");
    for (int j = 0; j < count; ++j) {
        RecompLauncherCModResource r;
        std::memset(&r, 0, sizeof r);
        if (!p->feature_resource_get(p->user, f.package_id, f.id, j, &r)) continue;
        ImGui::PushID(r.id);
        ImGui::TextUnformatted(r.label);
        if (r.description[0] != '\0') ImGui::TextWrapped("%s", r.description);
        if (r.available)
            ImGui::TextColored(theme_vec(th.accent_alt), "%s", r.status);
        else
            ImGui::TextColored(theme_vec(th.warn), "%s", r.status[0] ? r.status : "Not selected");
        const bool chosen = r.path[0] != '\0';
        if (chosen) {
            const char* slash = std::strrchr(r.path, '/');
            const char* back = std::strrchr(r.path, '\\');
            const char* last = std::max(slash ? slash + 1 : r.path, back ? back + 1 : r.path);
            muted(th, last);
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", r.path);
        }
        const bool folder = is_folder(r.format);
        const char* label = chosen ? (folder ? "Change folder" : "Change file")
                                   : (folder ? "Select folder" : "Select file");
        if (ImGui::Button(label)) pick_resource(m, f, r);
        ImGui::Dummy(ImVec2(0, 4));
        ImGui::PopID();
    }
}

void draw_detail(LauncherModel* m, const LauncherTheme& th, int n) {
    const RecompLauncherCModProvider* p = m->mod_provider;
    launcher_compat::begin_child_bordered("##mod_feature_detail", ImVec2(0, 0));
    RecompLauncherCModFeature f;
    std::memset(&f, 0, sizeof f);
    if (n < 1 || !p->feature_get(p->user, m->mods_selected_feature, &f)) {
        muted(th, "Install or select a feature to configure it.");
        ImGui::EndChild();
        return;
    }
    ImGui::TextColored(theme_vec(th.accent_alt), "%s", f.name);
    if (f.group[0] != '\0') {
        ImGui::SameLine();
        muted(th, f.group);
    }
    ImGui::TextColored(theme_vec(th.text_muted), "From %s%s%s",
                       f.package_name[0] ? f.package_name : f.package_id,
                       f.package_version[0] ? " " : "", f.package_version);
    if (f.author[0] != '\0')
        draw_linkified_mod_author(f.author, f.author_links, f.author_link_count, th);
    if (f.source_url[0] != '\0') {
        muted(th, "Source: ");
        ImGui::SameLine(0, 0);
        draw_mod_link(f.source_name[0] ? f.source_name : "Project page", f.source_url, th);
    }
    if (f.description[0] != '\0') ImGui::TextWrapped("%s", f.description);
    ImGui::Dummy(ImVec2(0, 4));
    if (f.camera_controls) {
        ImGui::Separator();
        ImGui::TextColored(theme_vec(th.accent), "3D camera controls");
        ImGui::TextWrapped("%s", f.enabled ? "This mod adds live camera input. Review the current "
                                             "right-stick and keyboard bindings before playing."
                                           : "Enable this feature to expose its camera bindings "
                                             "on the Controller page.");
        if (f.enabled && ImGui::Button("Review Camera Bindings")) launcher_model_open_config(m, 0);
        ImGui::Dummy(ImVec2(0, 4));
    }
    draw_resources(m, th, f);
    draw_mod_feature_diagnostics(p, th, f);
    if (f.option_count > 0) {
        ImGui::Dummy(ImVec2(0, 4));
        ImGui::Separator();
        char group[96] = "";
        for (int i = 0; i < f.option_count; ++i) {
            RecompLauncherCModOption o;
            std::memset(&o, 0, sizeof o);
            if (!p->feature_option_get(p->user, f.package_id, f.id, i, &o)) continue;
            if (std::strcmp(o.group, group) != 0) {
                std::snprintf(group, sizeof group, "%s", o.group);
                ImGui::Dummy(ImVec2(0, 4));
                ImGui::TextColored(theme_vec(th.accent), "%s", group[0] ? group : "Configuration");
                ImGui::Separator();
            }
            draw_mod_feature_option(m, f, o);
        }
    }
    ImGui::EndChild();
}

struct ChoiceSource {
    const RecompLauncherCModProvider* p;
    const RecompLauncherCModFeature* f;
    const RecompLauncherCModOption* o;
};

bool feature_choice(void* ctx, int j, RecompLauncherCModChoice* out) {
    const ChoiceSource& s = *static_cast<ChoiceSource*>(ctx);
    return s.p->feature_choice_get != nullptr &&
           s.p->feature_choice_get(s.p->user, s.f->package_id, s.f->id, s.o->id, j, out) != 0;
}

} // namespace

bool mod_feature_browser_available(const RecompLauncherCModProvider* p) {
    return p != nullptr && p->feature_count != nullptr && p->feature_get != nullptr &&
           p->feature_option_get != nullptr && p->feature_enable != nullptr &&
           p->feature_set_option != nullptr;
}

bool mod_feature_less(const ModFeatureListItem& a, const ModFeatureListItem& b) {
    const RecompLauncherCModFeature &x = a.feature, &y = b.feature;
    for (const auto& [l, r] : {std::pair{x.group, y.group}, std::pair{x.name, y.name},
                               std::pair{x.package_id, y.package_id}, std::pair{x.id, y.id}}) {
        const int c = std::strcmp(l, r);
        if (c != 0) return c < 0;
    }
    return false;
}

void set_all_mod_features(LauncherModel* m, bool enable) {
    if (m == nullptr) return;
    const RecompLauncherCModProvider* p = m->mod_provider;
    if (p == nullptr || p->feature_count == nullptr || p->feature_get == nullptr ||
        p->feature_enable == nullptr)
        return;
    const int n = p->feature_count(p->user);
    std::vector<RecompLauncherCModFeature> snapshot(size_t(std::max(n, 0)));
    for (int i = 0; i < n; ++i) {
        std::memset(&snapshot[i], 0, sizeof snapshot[i]);
        if (!p->feature_get(p->user, i, &snapshot[i])) {
            mod_note_error(m);
            return;
        }
    }
    const int target = enable ? 1 : 0;
    std::vector<int> switched;
    for (int i = 0; i < n; ++i) {
        const RecompLauncherCModFeature& f = snapshot[i];
        if ((f.enabled != 0) == enable) continue;
        if (p->feature_enable(p->user, f.package_id, f.id, target) != 0) {
            switched.push_back(i);
            continue;
        }
        const std::string saved = error_text(p);
        for (auto it = switched.rbegin(); it != switched.rend(); ++it) {
            const RecompLauncherCModFeature& back = snapshot[*it];
            p->feature_enable(p->user, back.package_id, back.id, back.enabled != 0 ? 1 : 0);
        }
        if (!saved.empty())
            status(m, saved.c_str());
        else
            mod_note_error(m);
        return;
    }
    status(m, enable ? "All mod features enabled. Changes apply on PLAY."
                     : "All mod features disabled. Changes apply on PLAY.");
}

void draw_mod_feature_diagnostics(const RecompLauncherCModProvider* p, const LauncherTheme& th,
                                  const RecompLauncherCModFeature& f) {
    if (f.diagnostic[0] != '\0') {
        ImGui::Dummy(ImVec2(0, 4));
        ImGui::TextColored(theme_vec(f.has_diagnostic ? th.warn : th.text_muted), "%s",
                           f.diagnostic);
    }
    if (p == nullptr || p->diagnostic_count == nullptr || p->diagnostic_get == nullptr) return;
    const int count = p->diagnostic_count(p->user, f.package_id, f.id);
    if (count <= 0) return;
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::TextColored(theme_vec(th.accent), "Validation");
    ImGui::Separator();
    for (int i = 0; i < count; ++i) {
        RecompLauncherCModDiagnostic d;
        std::memset(&d, 0, sizeof d);
        if (!p->diagnostic_get(p->user, f.package_id, f.id, i, &d)) continue;
        ImGui::PushID(i);
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextColored(theme_vec(d.severity == 2 ? th.warn : th.text_muted), "%s", d.message);
        ImGui::PopTextWrapPos();
        if (d.subject[0] != '\0')
            ImGui::TextColored(theme_vec(th.text_muted), "Resource: %s", d.subject);
        if (d.other_feature[0] != '\0')
            ImGui::TextColored(theme_vec(th.text_muted), "Also involved: %s%s%s", d.other_package,
                               d.other_package[0] ? " / " : "", d.other_feature);
        ImGui::PopID();
    }
}

void draw_mod_feature_option(LauncherModel* m, const RecompLauncherCModFeature& f,
                             const RecompLauncherCModOption& o) {
    const RecompLauncherCModProvider* p = m->mod_provider;
    ImGui::PushID(o.id);
    char value[128];
    std::snprintf(value, sizeof value, "%s", o.value);
    const bool disabled = o.disabled != 0;
    ImGui::BeginDisabled(disabled);
    bool changed = false;
    if (o.kind == 3) {
        changed = draw_mod_text_option(o, value, sizeof value);
    } else if (o.kind == 1) {
        ChoiceSource src{p, &f, &o};
        changed = mod_draw_choice_editor(o, value, sizeof value, feature_choice, &src);
    } else if (o.kind == 0) {
        bool on = std::strcmp(value, "true") == 0;
        if (ImGui::Checkbox(o.label, &on)) {
            std::snprintf(value, sizeof value, "%s", on ? "true" : "false");
            changed = true;
        }
    } else {
        changed = draw_mod_integer_option(o, value, sizeof value);
    }
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled) && o.description[0] != '\0')
        ImGui::SetTooltip("%s", o.description);
    ImGui::EndDisabled();
    if (changed && !disabled &&
        p->feature_set_option(p->user, f.package_id, f.id, o.id, value) == 0) {
        const std::string e = error_text(p);
        status(m, e.empty() ? "The mod operation failed." : e.c_str());
    }
    ImGui::PopID();
}

void draw_mod_feature_browser(LauncherModel* m, const LauncherTheme& th) {
    const RecompLauncherCModProvider* p = m->mod_provider;
    draw_toolbar(m, th);
    const int n = p->feature_count(p->user);
    if (n <= 0)
        m->mods_selected_feature = 0;
    else if (m->mods_selected_feature >= n || m->mods_selected_feature < 0)
        m->mods_selected_feature = m->mods_selected_feature < 0 ? 0 : n - 1;
    const std::vector<ModFeatureListItem> rows = build_list(m, n);
    draw_list(m, th, rows, n);
    ImGui::SameLine();
    draw_detail(m, th, n);
}
