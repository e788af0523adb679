// The launcher's mod provider: C slots over the runtime's package store. Readings follow the
// stored selection; changes refresh the plan's diagnostics once a disc has been committed.
#include "mods/launcher_mod_provider.h"

#include "mods/mod_runtime_session.h"
#include "mods/mod_runtime_state.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

using namespace CorvaneV4;

namespace {

template <size_t N> void put(char (&field)[N], const std::string& text) {
    std::snprintf(field, N, "%s", text.c_str());
}

ModPackageManager& store() {
    return runtime_mods().manager;
}

const ModPackage* selected(const char* id) {
    return store().selected_package(id);
}

bool package_has_enabled_feature(const ModPackage& package) {
    for (const auto& f : package.features)
        if (store().feature_enabled(package.id, f.id)) return true;
    return false;
}

std::string selected_value(const ModPackage& package, const ModOption& option) {
    const auto sel = store().selections.find(package.id);
    if (sel != store().selections.end()) {
        const auto v = sel->second.values.find(option.id);
        if (v != sel->second.values.end()) return v->second;
    }
    return option.default_value;
}

bool option_is_disabled(const ModPackage& package, const ModOption& option) {
    if (option.disabled_by.empty()) return false;
    for (const auto& o : package.options)
        if (o.feature == option.feature && o.id == option.disabled_by)
            return store().feature_option_value(package.id, o.feature, o.id) == "true";
    return false;
}

std::vector<const ModOption*> provider_feature_options(const ModPackage& package,
                                                       const std::string& feature_id) {
    std::vector<const ModOption*> list;
    for (const auto& o : package.options)
        if (o.feature == feature_id) list.push_back(&o);
    return list;
}

bool diagnostic_matches(const ModResolution::Diagnostic& d, const std::string& package,
                        const std::string& feature) {
    return (d.package == package && d.feature == feature) ||
           (d.other_package == package && d.other_feature == feature);
}

std::vector<const ModResolution::Diagnostic*> diagnostics_of(const std::string& package,
                                                             const std::string& feature) {
    std::vector<const ModResolution::Diagnostic*> list;
    for (const auto& d : runtime_mods().last_resolution.diagnostics)
        if (diagnostic_matches(d, package, feature)) list.push_back(&d);
    return list;
}

void fill_links(RecompLauncherCModAuthorLink (&links)[8], int32_t& count,
                const ModPackage& package) {
    count = 0;
    for (const auto& link : package.author_links) {
        if (count == 8) break;
        put(links[count].name, link.name);
        put(links[count].url, link.url);
        ++count;
    }
}

void fill_option(RecompLauncherCModOption* out, const ModPackage& package, const ModOption& o,
                 const std::string& value) {
    std::memset(out, 0, sizeof *out);
    put(out->id, o.id);
    put(out->label, o.label);
    put(out->description, o.description);
    put(out->group, o.group);
    put(out->value, value);
    put(out->default_value, o.default_value);
    out->kind = o.type == ModOptionType::boolean ? 0 : o.type == ModOptionType::choice ? 1 : 2;
    out->min = o.min;
    out->max = o.max;
    out->step = o.step;
    out->choice_count = static_cast<int32_t>(o.choices.size());
    out->disabled = option_is_disabled(package, o) ? 1 : 0;
}

int fill_choice(RecompLauncherCModChoice* out, const ModOption* option, int index) {
    if (!option || static_cast<size_t>(index) >= option->choices.size()) return 0;
    std::memset(out, 0, sizeof *out);
    put(out->value, option->choices[index].value);
    put(out->label, option->choices[index].label);
    return 1;
}

// The frame of every changing slot: run the store operation, then refresh the plan shown.
int change(const std::function<bool(std::string*)>& operation) {
    RuntimeMods& mods = runtime_mods();
    std::string error;
    if (!operation(&error)) {
        mods.last_error = error;
        return 0;
    }
    ensure_disc_fingerprint(mods); // a choice may have switched on a rule that reads it
    if (!mods.disc_path.empty())
        mods.last_resolution =
            mods.manager.resolve(mods.game_id, mods.exe_fingerprint, mods.disc_fingerprint, true);
    else
        mods.last_resolution = ModResolution{};
    mods.last_error.clear();
    return 1;
}

// The index-th feature over the selected packages of all ids, in id order.
bool nth_feature(int index, const ModPackage** package, const ModFeature** feature) {
    int left = index;
    for (const auto& [id, versions] : store().packages) {
        (void)versions;
        const ModPackage* p = store().selected_package(id);
        if (!p) continue;
        if (static_cast<size_t>(left) < p->features.size()) {
            *package = p;
            *feature = &p->features[left];
            return true;
        }
        left -= static_cast<int>(p->features.size());
    }
    return false;
}

int provider_package_count(void*) {
    return static_cast<int>(store().packages.size());
}

int provider_package_get(void*, int index, RecompLauncherCModPackage* out) {
    if (index < 0 || !out || static_cast<size_t>(index) >= store().packages.size()) return 0;
    auto it = store().packages.begin();
    std::advance(it, index);
    const ModPackage* p = store().selected_package(it->first);
    if (!p) return 0;
    std::memset(out, 0, sizeof *out);
    put(out->id, p->id);
    put(out->version, p->version);
    put(out->name, p->name);
    put(out->author, p->author);
    fill_links(out->author_links, out->author_link_count, *p);
    put(out->description, p->description);
    put(out->license, p->license);
    put(out->source_name, p->source_name);
    put(out->source_url, p->source_url);
    out->enabled = package_has_enabled_feature(*p) ? 1 : 0;
    out->option_count = static_cast<int32_t>(p->options.size());
    out->removable = out->enabled ? 0 : 1;
    return 1;
}

int provider_option_get(void*, const char* package_id, int index, RecompLauncherCModOption* out) {
    if (!package_id || index < 0 || !out) return 0;
    const ModPackage* p = selected(package_id);
    if (!p || static_cast<size_t>(index) >= p->options.size()) return 0;
    const ModOption& o = p->options[index];
    fill_option(out, *p, o, selected_value(*p, o));
    return 1;
}

int provider_choice_get(void*, const char* package_id, const char* option_id, int index,
                        RecompLauncherCModChoice* out) {
    if (!package_id || !option_id || index < 0 || !out) return 0;
    const ModPackage* p = selected(package_id);
    if (!p) return 0;
    for (const auto& o : p->options)
        if (o.id == option_id) return fill_choice(out, &o, index);
    return 0;
}

int provider_version_count(void*, const char* package_id) {
    if (!package_id) return 0;
    const auto it = store().packages.find(package_id);
    return it == store().packages.end() ? 0 : static_cast<int>(it->second.size());
}

int provider_version_get(void*, const char* package_id, int index, RecompLauncherCModVersion* out) {
    if (!package_id || index < 0 || !out) return 0;
    const auto it = store().packages.find(package_id);
    if (it == store().packages.end() || static_cast<size_t>(index) >= it->second.size()) return 0;
    auto v = it->second.begin();
    std::advance(v, index);
    const ModPackage* p = selected(package_id);
    std::memset(out, 0, sizeof *out);
    put(out->version, v->first);
    out->selected = p && p->version == v->first ? 1 : 0;
    out->removable = out->selected ? (package_has_enabled_feature(*p) ? 0 : 1) : 1;
    return 1;
}

int provider_install(void*, const char* archive) {
    if (!archive) return 0;
    // The version just installed is the one the player means to play.
    return change([&](std::string* e) {
        std::string id, version;
        if (!store().install_archive(archive, &id, &version, e)) {
            // The player sees which file was refused, as a picker's choice is easy to mistake.
            *e = std::filesystem::path(archive).filename().string() + ": " + *e;
            return false;
        }
        return store().scan(e) && store().select_version(id, version, e);
    });
}

int provider_remove(void*, const char* package_id, const char* version) {
    if (!package_id || !version) return 0;
    return change([&](std::string* e) { return store().remove_version(package_id, version, e); });
}

int provider_enable(void*, const char* package_id, int enabled) {
    if (!package_id) return 0;
    return change([&](std::string* e) { return store().set_enabled(package_id, enabled != 0, e); });
}

int provider_select(void*, const char* package_id, const char* version) {
    if (!package_id || !version) return 0;
    return change([&](std::string* e) { return store().select_version(package_id, version, e); });
}

int provider_set_option(void*, const char* package_id, const char* option_id, const char* value) {
    if (!package_id || !option_id || !value) return 0;
    return change(
        [&](std::string* e) { return store().set_option(package_id, option_id, value, e); });
}

int provider_commit(void*, const char* disc_path) {
    std::string error;
    return mod_runtime_commit(disc_path ? disc_path : "", error) ? 1 : 0;
}

const char* provider_error(void*) {
    return runtime_mods().last_error.c_str();
}

int provider_feature_count(void*) {
    int count = 0;
    for (const auto& [id, versions] : store().packages) {
        (void)versions;
        if (const ModPackage* p = store().selected_package(id))
            count += static_cast<int>(p->features.size());
    }
    return count;
}

int provider_feature_get(void*, int index, RecompLauncherCModFeature* out) {
    const ModPackage* p = nullptr;
    const ModFeature* f = nullptr;
    if (index < 0 || !out || !nth_feature(index, &p, &f)) return 0;
    std::memset(out, 0, sizeof *out);
    put(out->id, f->id);
    put(out->package_id, p->id);
    put(out->package_version, p->version);
    put(out->package_name, p->name);
    put(out->name, f->name);
    put(out->author, f->author.empty() ? p->author : f->author);
    fill_links(out->author_links, out->author_link_count, *p);
    put(out->description, f->description);
    put(out->source_name, p->source_name);
    put(out->source_url, p->source_url);
    put(out->group, f->group);
    const auto diagnostics = diagnostics_of(p->id, f->id);
    if (!diagnostics.empty()) {
        put(out->diagnostic, diagnostics.front()->message);
        out->has_diagnostic = 1;
    }
    out->enabled = store().feature_enabled(p->id, f->id) ? 1 : 0;
    out->option_count = static_cast<int32_t>(provider_feature_options(*p, f->id).size());
    return 1;
}

int provider_feature_option_get(void*, const char* package_id, const char* feature_id, int index,
                                RecompLauncherCModOption* out) {
    if (!package_id || !feature_id || index < 0 || !out) return 0;
    const ModPackage* p = selected(package_id);
    if (!p) return 0;
    const auto options = provider_feature_options(*p, feature_id);
    if (static_cast<size_t>(index) >= options.size()) return 0;
    const ModOption& o = *options[index];
    fill_option(out, *p, o, store().feature_option_value(package_id, feature_id, o.id));
    return 1;
}

int provider_feature_choice_get(void*, const char* package_id, const char* feature_id,
                                const char* option_id, int index, RecompLauncherCModChoice* out) {
    if (!package_id || !feature_id || !option_id || index < 0 || !out) return 0;
    const ModPackage* p = selected(package_id);
    if (!p) return 0;
    for (const auto& o : p->options)
        if (o.feature == feature_id && o.id == option_id) return fill_choice(out, &o, index);
    return 0;
}

// The feature view lists a legacy package's one feature like any other: switching and setting
// it go to the package's own switch and options.
bool is_legacy_feature(const char* package_id, const char* feature_id) {
    const ModFeature* f = store().selected_feature(package_id, feature_id);
    return f && f->legacy;
}

int provider_feature_enable(void*, const char* package_id, const char* feature_id, int enabled) {
    if (!package_id || !feature_id) return 0;
    return change([&](std::string* e) {
        if (is_legacy_feature(package_id, feature_id))
            return store().set_enabled(package_id, enabled != 0, e);
        return store().set_feature_enabled(package_id, feature_id, enabled != 0, e);
    });
}

int provider_feature_set_option(void*, const char* package_id, const char* feature_id,
                                const char* option_id, const char* value) {
    if (!package_id || !feature_id || !option_id || !value) return 0;
    return change([&](std::string* e) {
        if (is_legacy_feature(package_id, feature_id))
            return store().set_option(package_id, option_id, value, e);
        return store().set_feature_option(package_id, feature_id, option_id, value, e);
    });
}

int provider_diagnostic_count(void*, const char* package_id, const char* feature_id) {
    if (!package_id || !feature_id) return 0;
    return static_cast<int>(diagnostics_of(package_id, feature_id).size());
}

int provider_diagnostic_get(void*, const char* package_id, const char* feature_id, int index,
                            RecompLauncherCModDiagnostic* out) {
    if (!package_id || !feature_id || index < 0 || !out) return 0;
    const auto list = diagnostics_of(package_id, feature_id);
    if (static_cast<size_t>(index) >= list.size()) return 0;
    const ModResolution::Diagnostic& d = *list[index];
    std::memset(out, 0, sizeof *out);
    out->severity = 2;
    put(out->subject, d.subject);
    put(out->message, d.message);
    const bool own = d.package == package_id && d.feature == feature_id;
    put(out->other_package, own ? d.other_package : d.package);
    put(out->other_feature, own ? d.other_feature : d.feature);
    return 1;
}

int provider_commit_netplay(void*, const char*) {
    std::string error;
    mod_runtime_clear_for_netplay(error);
    return 1;
}

std::vector<const ModResource*> feature_resources(const char* package_id, const char* feature_id) {
    std::vector<const ModResource*> list;
    if (const ModPackage* p = selected(package_id))
        for (const auto& r : p->resources)
            if (r.feature == feature_id) list.push_back(&r);
    return list;
}

int provider_feature_resource_count(void*, const char* package_id, const char* feature_id) {
    if (!package_id || !feature_id) return 0;
    return static_cast<int>(feature_resources(package_id, feature_id).size());
}

int provider_feature_resource_get(void*, const char* package_id, const char* feature_id, int index,
                                  RecompLauncherCModResource* out) {
    if (!package_id || !feature_id || index < 0 || !out) return 0;
    const auto list = feature_resources(package_id, feature_id);
    if (static_cast<size_t>(index) >= list.size()) return 0;
    const ModResource& r = *list[index];
    const std::filesystem::path path = store().feature_resource_path(package_id, feature_id, r.id);
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    const bool folder = r.format == "folder" || r.format == "directory";
    const bool available =
        !path.empty() && !ec &&
        (folder ? std::filesystem::is_directory(status) : std::filesystem::is_regular_file(status));
    std::memset(out, 0, sizeof *out);
    put(out->id, r.id);
    put(out->label, r.label);
    put(out->description, r.description);
    put(out->path, path.string());
    put(out->status, path.empty() ? "Not selected"
                     : available  ? "Selected"
                                  : "Selected path is missing");
    put(out->file_patterns, r.file_patterns);
    put(out->file_description, r.file_description);
    out->required = r.required ? 1 : 0;
    out->available = available ? 1 : 0;
    put(out->format, r.format);
    return 1;
}

int provider_feature_resource_set_path(void*, const char* package_id, const char* feature_id,
                                       const char* resource_id, const char* path) {
    if (!package_id || !feature_id || !resource_id || !path) return 0;
    return change([&](std::string* e) {
        return store().set_feature_resource_path(package_id, feature_id, resource_id, path, e);
    });
}

const RecompLauncherCModProvider kProvider = {
    nullptr,
    provider_package_count,
    provider_package_get,
    provider_option_get,
    provider_choice_get,
    provider_version_count,
    provider_version_get,
    provider_install,
    provider_remove,
    provider_enable,
    provider_select,
    provider_set_option,
    provider_commit,
    provider_error,
    provider_feature_count,
    provider_feature_get,
    provider_feature_option_get,
    provider_feature_choice_get,
    provider_feature_enable,
    provider_feature_set_option,
    provider_diagnostic_count,
    provider_diagnostic_get,
    nullptr,
    nullptr,
    provider_commit_netplay,
    provider_feature_resource_count,
    provider_feature_resource_get,
    provider_feature_resource_set_path,
};

} // namespace

extern "C" const RecompLauncherCModProvider* mod_launcher_provider(void) {
    return &kProvider;
}

namespace CorvaneV4 {

const RecompLauncherCModProvider* mod_runtime_launcher_provider() {
    return &kProvider;
}

} // namespace CorvaneV4
