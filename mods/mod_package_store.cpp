// The package store's folder scan, version removal and selected-version rule.
#include "mods/mod_package_manager.h"
#include "mods/mod_error.h"
#include "mods/mod_version.h"

#include <system_error>

namespace CorvaneV4 {

namespace fs = std::filesystem;

const ModPackage* find_selected(const ModPackageMap& packages, const std::string& id,
                                const ModSelection& selection) {
    const auto found = packages.find(id);
    if (found == packages.end() || found->second.empty()) return nullptr;
    const ModPackageVersions& versions = found->second;
    if (!selection.version.empty()) {
        const auto exact = versions.find(selection.version);
        return exact == versions.end() ? nullptr : &exact->second;
    }
    const ModPackage* best = nullptr;
    for (const auto& [version, package] : versions)
        if (!best || compare_semver(version, best->version) > 0) best = &package;
    return best;
}

bool effective_feature_enabled(const ModFeature& feature, const ModSelection& selection) {
    if (feature.legacy) return selection.enabled;
    const auto chosen = selection.features.find(feature.id);
    if (chosen != selection.features.end() && chosen->second.enabled_set)
        return chosen->second.enabled;
    return feature.default_enabled;
}

namespace {

bool any_feature_enabled(const ModPackage& package, const ModSelection& selection) {
    for (const ModFeature& feature : package.features)
        if (effective_feature_enabled(feature, selection)) return true;
    return false;
}

} // namespace

const ModPackage* find_plan_package(const ModPackageMap& packages,
                                    const ModResolution::PackageRef& package) {
    const auto versions = packages.find(package.id);
    if (versions == packages.end()) return nullptr;
    const auto found = versions->second.find(package.version);
    return found == versions->second.end() ? nullptr : &found->second;
}

bool plan_packages_installed(const ModPackageMap& packages, const ModResolution& plan,
                             std::string* error) {
    for (const ModResolution::PackageRef& package : plan.packages)
        if (!find_plan_package(packages, package))
            return mod_fail(error, "mod plan package is no longer installed: " + package.id + "@" +
                                       package.version);
    return true;
}

void ModPackageManager::set_root(fs::path new_root) {
    root = std::move(new_root);
    packages.clear();
    ++revision_;
    selections.clear();
}

bool ModPackageManager::scan(std::string* error) {
    packages.clear();
    unreadable.clear();
    ++revision_;
    const fs::path folder = root / "packages";
    std::error_code ec;
    if (!fs::exists(folder, ec) || ec) return true;
    const auto listing_failed = [&](const std::error_code& why) {
        return mod_fail(error, "cannot scan packages: " + why.message());
    };
    fs::directory_iterator ids(folder, ec);
    if (ec) return listing_failed(ec);
    for (; ids != fs::directory_iterator(); ids.increment(ec)) {
        if (!ids->is_directory(ec)) continue;
        fs::directory_iterator versions(ids->path(), ec);
        if (ec) return listing_failed(ec);
        for (; versions != fs::directory_iterator(); versions.increment(ec)) {
            if (!versions->is_directory(ec)) continue;
            const fs::path manifest = versions->path() / "manifest.toml";
            if (!fs::exists(manifest, ec)) continue;
            ModPackage package;
            std::string why;
            if (!read_manifest(manifest, package, &why)) {
                unreadable.emplace(ids->path().filename().string(), why);
                continue;
            }
            if (package.id != ids->path().filename().string() ||
                package.version != versions->path().filename().string())
                return mod_fail(error, "package path does not match manifest id/version: " +
                                           manifest.string());
            ModPackageVersions& stored = packages[package.id];
            const std::string version = package.version;
            stored[version] = std::move(package);
        }
        if (ec) return listing_failed(ec);
    }
    if (ec) return listing_failed(ec);
    return true;
}

std::vector<std::string> ModPackageManager::unreadable_selected() const {
    std::vector<std::string> lines;
    for (const auto& [id, why] : unreadable) {
        if (packages.count(id)) continue; // another version still reads
        const auto selection = selections.find(id);
        if (selection == selections.end()) continue;
        bool on = selection->second.enabled;
        for (const auto& [feature, chosen] : selection->second.features)
            on = on || (chosen.enabled_set && chosen.enabled);
        if (on) lines.push_back(id + ": " + why);
    }
    return lines;
}

bool ModPackageManager::remove_version(const std::string& id, const std::string& version,
                                       std::string* error) {
    const auto selection_of = [&](const std::string& package_id) {
        const auto found = selections.find(package_id);
        return found == selections.end() ? ModSelection{} : found->second;
    };
    const ModSelection own = selection_of(id);
    const ModPackage* current = find_selected(packages, id, own);
    if (current && current->version == version && any_feature_enabled(*current, own))
        return mod_fail(error, "cannot remove an active package version");
    for (const auto& [other_id, versions] : packages) {
        if (other_id == id) continue;
        const ModSelection selection = selection_of(other_id);
        const ModPackage* other = find_selected(packages, other_id, selection);
        if (!other || !any_feature_enabled(*other, selection)) continue;
        for (const ModRequirement& requirement : other->dependencies)
            if (requirement.id == id && version_satisfies(version, requirement.version))
                return mod_fail(error, "cannot remove a version required by " + other_id);
    }
    const auto installed = packages.find(id);
    if (installed == packages.end() || !installed->second.count(version))
        return mod_fail(error, "package version is not installed");
    std::error_code ec;
    const fs::path directory = installed->second.at(version).directory;
    fs::remove_all(directory, ec);
    if (ec) return mod_fail(error, "cannot remove package version: " + ec.message());
    installed->second.erase(version);
    ++revision_;
    if (installed->second.empty()) {
        packages.erase(installed);
        // The package's own folder goes with its last version; one holding anything else stays.
        fs::remove(directory.parent_path(), ec);
    }
    return true;
}

} // namespace CorvaneV4
