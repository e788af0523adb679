// The player's changes to the stored selections and the readings of them.
#include "mods/mod_error.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_selection_rules.h"
#include "config/toml_text.h"

#include <system_error>

namespace CorvaneV4 {

namespace {

bool only_legacy_feature(const ModPackage& package) {
    return package.features.size() == 1 && package.features[0].legacy;
}

// The candidate selection after a feature change is kept only when every constraint holds.
bool constraints_hold(const std::string& id, const std::string& feature_id,
                      const ModPackage& package, const ModSelection& candidate,
                      std::string* error) {
    std::string failing_feature, message;
    if (package_constraints_satisfied(package, candidate, failing_feature, message)) return true;
    return mod_fail(error, id + "/" + (failing_feature.empty() ? feature_id : failing_feature) +
                               ": " + message);
}

} // namespace

const ModSelection& ModPackageManager::stored_selection(const std::string& id) const {
    static const ModSelection kNone;
    const auto found = selections.find(id);
    return found == selections.end() ? kNone : found->second;
}

bool ModPackageManager::set_enabled(const std::string& id, bool enabled, std::string* error) {
    if (!packages.count(id)) return mod_fail(error, "package is not installed");
    const ModPackage* package = selected_package(id);
    if (!package) return mod_fail(error, "package/version is not installed");
    if (!only_legacy_feature(*package))
        return mod_fail(error, "feature-style packages must be enabled per feature");
    selections[id].enabled = enabled;
    return true;
}

bool ModPackageManager::select_version(const std::string& id, const std::string& version,
                                       std::string* error) {
    const auto versions = packages.find(id);
    if (versions == packages.end() || !versions->second.count(version))
        return mod_fail(error, "package version is not installed");
    selections[id].version = version;
    return true;
}

bool ModPackageManager::set_option(const std::string& id, const std::string& option_id,
                                   const std::string& value, std::string* error) {
    const ModPackage* package = selected_package(id);
    if (!package) return mod_fail(error, "package/version is not installed");
    if (!only_legacy_feature(*package))
        return mod_fail(error, "feature-style package options must name a feature");
    const ModOption* option = find_option(*package, "legacy", option_id);
    if (!option) return mod_fail(error, "unknown package option");
    if (!valid_option_value(*option, value)) return mod_fail(error, "invalid option value");
    selections[id].values[option_id] = value;
    return true;
}

bool ModPackageManager::set_feature_enabled(const std::string& id, const std::string& feature_id,
                                            bool enabled, std::string* error) {
    const ModPackage* package = selected_package(id);
    const ModFeature* feature = package ? find_feature(*package, feature_id) : nullptr;
    if (!feature || feature->legacy) return mod_fail(error, "unknown package feature");
    ModSelection candidate = selections[id];
    if (enabled) {
        std::set<std::string> guard;
        if (!apply_feature_requirements(*package, candidate, feature_id, guard, error))
            return false;
    }
    ModFeatureSelection& chosen = candidate.features[feature_id];
    chosen.enabled = enabled;
    chosen.enabled_set = true;
    if (!enabled) cascade_unsatisfied_feature_requirements(*package, candidate);
    if (!constraints_hold(id, feature_id, *package, candidate, error)) return false;
    selections[id] = std::move(candidate);
    return true;
}

bool ModPackageManager::set_feature_option(const std::string& id, const std::string& feature_id,
                                           const std::string& option_id, const std::string& value,
                                           std::string* error) {
    const ModPackage* package = selected_package(id);
    const ModFeature* feature = package ? find_feature(*package, feature_id) : nullptr;
    const ModOption* option = package ? find_option(*package, feature_id, option_id) : nullptr;
    if (!feature || !option || feature->legacy) return mod_fail(error, "unknown feature option");
    if (!valid_option_value(*option, value)) return mod_fail(error, "invalid feature option value");
    ModSelection candidate = selections[id];
    candidate.features[feature_id].values[option_id] = value;
    cascade_unsatisfied_feature_requirements(*package, candidate);
    if (!constraints_hold(id, feature_id, *package, candidate, error)) return false;
    selections[id] = std::move(candidate);
    return true;
}

bool ModPackageManager::set_feature_resource_path(const std::string& id,
                                                  const std::string& feature_id,
                                                  const std::string& resource_id,
                                                  const std::filesystem::path& path,
                                                  std::string* error) {
    const ModPackage* package = selected_package(id);
    const ModFeature* feature = package ? find_feature(*package, feature_id) : nullptr;
    const ModResource* resource = nullptr;
    if (package)
        for (const ModResource& r : package->resources)
            if (r.feature == feature_id && r.id == resource_id) {
                resource = &r;
                break;
            }
    if (!feature || !resource || feature->legacy)
        return mod_fail(error, "unknown feature resource");
    if (path.empty()) return mod_fail(error, "resource path is empty");
    // The state file is TOML, which holds UTF-8 only: a path it cannot hold would make the
    // next start refuse the whole file and lose every selection.
    if (find_invalid_utf8(path.string()) != kValidUtf8)
        return mod_fail(error, "resource path is not valid UTF-8");
    const bool want_folder = resource->format == "folder" || resource->format == "directory";
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (want_folder && !std::filesystem::is_directory(status))
        return mod_fail(error, "selected resource path is not a directory");
    if (!want_folder && !std::filesystem::is_regular_file(status))
        return mod_fail(error, "selected resource path is not a file");
    selections[id].features[feature_id].resources[resource_id] = path.string();
    return true;
}

const ModPackage* ModPackageManager::selected_package(const std::string& id) const {
    return find_selected(packages, id, stored_selection(id));
}

const ModFeature* ModPackageManager::selected_feature(const std::string& id,
                                                      const std::string& feature_id) const {
    const ModPackage* package = selected_package(id);
    return package ? find_feature(*package, feature_id) : nullptr;
}

bool ModPackageManager::feature_enabled(const std::string& id,
                                        const std::string& feature_id) const {
    const ModFeature* feature = selected_feature(id, feature_id);
    return feature && effective_feature_enabled(*feature, stored_selection(id));
}

std::string ModPackageManager::feature_option_value(const std::string& id,
                                                    const std::string& feature_id,
                                                    const std::string& option_id) const {
    const ModPackage* package = selected_package(id);
    return package ? effective_option_value(*package, stored_selection(id), feature_id, option_id)
                   : std::string();
}

std::filesystem::path
ModPackageManager::feature_resource_path(const std::string& id, const std::string& feature_id,
                                         const std::string& resource_id) const {
    const ModPackage* package = selected_package(id);
    return package
               ? effective_resource_path(*package, stored_selection(id), feature_id, resource_id)
               : std::filesystem::path();
}

} // namespace CorvaneV4
