// The resolver: which packages take part, their mutual checks, dependency order, the items
// each contributes, and the merge that makes them one plan.
#include "mods/mod_package_manager.h"
#include "mods/mod_plan_items.h"
#include "mods/mod_plan_merge.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_selection_rules.h"
#include "mods/mod_version.h"

#include <algorithm>

namespace CorvaneV4 {

namespace {

bool target_matches(const ModTarget& target, const std::string& game_id,
                    const std::string& exe_sha256, const std::string& disc_sha256) {
    return (target.game_id == "*" || target.game_id == game_id) &&
           (target.exe_sha256.empty() || target.exe_sha256 == exe_sha256) &&
           (target.disc_sha256.empty() || target.disc_sha256 == disc_sha256);
}

bool any_feature_enabled(const ModPackage& package, const ModSelection& selection) {
    return std::any_of(package.features.begin(), package.features.end(), [&](const ModFeature& f) {
        return effective_feature_enabled(f, selection);
    });
}

// Switched on by the player rather than by a feature's default.
bool chosen_by_player(const ModPackage& package, const ModSelection& selection) {
    return std::any_of(package.features.begin(), package.features.end(), [&](const ModFeature& f) {
        if (f.legacy) return selection.enabled;
        const auto chosen = selection.features.find(f.id);
        return chosen != selection.features.end() && chosen->second.enabled_set &&
               chosen->second.enabled;
    });
}

const std::string kBuiltinPrefix = "builtin:";

bool builtin_resolver_name(const ModPackage& package, std::string* name) {
    if (package.resolver.rfind(kBuiltinPrefix, 0) != 0) return false;
    *name = package.resolver.substr(kBuiltinPrefix.size());
    return true;
}

// Stored option values of enabled features that the option no longer accepts.
void check_stored_values(const ModPackage& package, const ModSelection& selection,
                         std::vector<std::string>& errors) {
    for (const ModOption& option : package.options) {
        const ModFeature* feature = find_feature(package, option.feature);
        if (!feature || !effective_feature_enabled(*feature, selection)) continue;
        const std::map<std::string, std::string>* values = &selection.values;
        if (!feature->legacy) {
            const auto chosen = selection.features.find(feature->id);
            if (chosen == selection.features.end()) continue;
            values = &chosen->second.values;
        }
        const auto stored = values->find(option.id);
        if (stored != values->end() && !valid_option_value(option, stored->second))
            errors.push_back(package.id + "/" + feature->id + ": invalid value for " + option.id);
    }
}

enum class Visit { unvisited = 0, visiting = 1, done = 2 };

// Every package after the packages it requires; a cycle is named by the package it returns to.
void visit(const std::string& id, const ModEnabledPackages& enabled,
           std::map<std::string, Visit>& visits, std::vector<const ModPackage*>& order,
           std::vector<std::string>& errors) {
    Visit& state = visits[id];
    if (state == Visit::done) return;
    if (state == Visit::visiting) {
        errors.push_back("dependency cycle includes " + id);
        return;
    }
    state = Visit::visiting;
    const ModPackage* package = enabled.at(id);
    std::vector<std::string> requires_;
    for (const ModRequirement& dependency : package->dependencies)
        if (enabled.count(dependency.id)) requires_.push_back(dependency.id);
    std::sort(requires_.begin(), requires_.end());
    for (const std::string& dependency : requires_)
        visit(dependency, enabled, visits, order, errors);
    visits[id] = Visit::done;
    order.push_back(package);
}

} // namespace

bool ModPackageManager::resolve_reads_disc_fingerprint() const {
    for (const auto& [id, versions] : packages) {
        const ModSelection& selection = stored_selection(id);
        const ModPackage* package = find_selected(packages, id, selection);
        if (!package || !any_feature_enabled(*package, selection)) continue;
        const bool names_disc =
            std::any_of(package->targets.begin(), package->targets.end(),
                        [](const ModTarget& t) { return !t.disc_sha256.empty(); });
        if (names_disc || !package->derived_discs.empty() || !package->overlays.empty())
            return true;
    }
    return false;
}

ModResolution ModPackageManager::resolve(const std::string& game_id, const std::string& exe_sha256,
                                         const std::string& disc_sha256,
                                         bool leave_out_untargeted) const {
    ModResolution result;
    std::vector<std::string>& errors = result.errors;

    ModEnabledPackages enabled;
    for (const auto& [id, versions] : packages) {
        const ModSelection& selection = stored_selection(id);
        const ModPackage* package = find_selected(packages, id, selection);
        if (!package) {
            if (selections.count(id))
                errors.push_back("selected package/version is not installed: " + id);
            continue;
        }
        if (!any_feature_enabled(*package, selection)) continue;
        const bool targeted =
            std::any_of(package->targets.begin(), package->targets.end(), [&](const ModTarget& t) {
                return target_matches(t, game_id, exe_sha256, disc_sha256);
            });
        if (targeted)
            enabled[id] = package;
        else if (!leave_out_untargeted)
            errors.push_back("package does not target this game/image: " + id);
        else if (chosen_by_player(*package, selection))
            result.left_out.push_back("mod " + id +
                                      " left out: it does not target this game or disc image");
    }

    for (const auto& [id, package] : enabled) {
        const ModSelection& selection = stored_selection(id);
        for (const ModRequirement& dependency : package->dependencies) {
            const auto required = enabled.find(dependency.id);
            if (required == enabled.end())
                errors.push_back(id + " requires enabled package " + dependency.id);
            else if (!version_satisfies(required->second->version, dependency.version))
                errors.push_back(id + " requires " + dependency.id + " " + dependency.version);
        }
        for (const std::string& conflict : package->conflicts)
            if (enabled.count(conflict)) errors.push_back(id + " conflicts with " + conflict);
        std::string failing_feature, message;
        if (!package_constraints_satisfied(*package, selection, failing_feature, message))
            errors.push_back(id + "/" + failing_feature + ": " + message);
        check_stored_values(*package, selection, errors);
        std::string builtin;
        if (builtin_resolver_name(*package, &builtin) && !builtin_resolvers().count(builtin))
            errors.push_back(id + ": built-in resolver is unavailable: " + builtin);
    }

    std::map<std::string, Visit> visits;
    std::vector<const ModPackage*> order;
    for (const auto& entry : enabled)
        visit(entry.first, enabled, visits, order, errors);
    if (!errors.empty()) return result;
    for (const ModPackage* package : order)
        result.packages.push_back({package->id, package->version});

    const uint64_t revision_at_start = revision_;
    const ModBuiltinResolverContext context{&enabled, &selections};
    for (const ModPackage* package : order) {
        const ModSelection& selection = stored_selection(package->id);
        std::string builtin;
        if (!builtin_resolver_name(*package, &builtin)) {
            collect_declarative_items(*package, selection, result);
        } else {
            const auto resolver = builtin_resolvers().find(builtin);
            const bool resolved =
                resolver != builtin_resolvers().end() &&
                resolver->second(*package, selection, context, result.writes, errors);
            // Outside code ran: the package records may have been rebuilt under it, and every
            // pointer held here would then read freed memory.
            if (revision_ != revision_at_start) {
                errors.push_back("package store changed during resolution");
                finish_plan(result, disc_sha256, {}, selections);
                return result;
            }
            if (!resolved && errors.empty())
                errors.push_back(package->id + ": built-in resolver failed");
        }
        collect_shared_items(*package, selection, enabled, selections, result);
    }

    merge_plan_items(result);
    finish_plan(result, disc_sha256, order, selections);
    return result;
}

} // namespace CorvaneV4
