#include "mods/mod_selection_rules.h"
#include "mods/mod_package_manager.h"

namespace CorvaneV4 {

const ModFeatureSelection* find_feature_selection(const ModPackage& package,
                                                  const ModSelection& selection,
                                                  const std::string& feature_id) {
    const ModFeature* feature = find_feature(package, feature_id);
    if (!feature || feature->legacy) return nullptr;
    const auto chosen = selection.features.find(feature_id);
    return chosen == selection.features.end() ? nullptr : &chosen->second;
}

std::string effective_option_value(const ModPackage& package, const ModSelection& selection,
                                   const std::string& feature_id, const std::string& option_id) {
    const ModFeature* feature = find_feature(package, feature_id);
    if (feature && feature->legacy) {
        const auto stored = selection.values.find(option_id);
        if (stored != selection.values.end()) return stored->second;
    } else if (const ModFeatureSelection* chosen =
                   find_feature_selection(package, selection, feature_id)) {
        const auto stored = chosen->values.find(option_id);
        if (stored != chosen->values.end()) return stored->second;
    }
    const ModOption* option = find_option(package, feature_id, option_id);
    return option ? option->default_value : std::string();
}

std::filesystem::path effective_resource_path(const ModPackage& package,
                                              const ModSelection& selection,
                                              const std::string& feature_id,
                                              const std::string& resource_id) {
    const ModFeatureSelection* chosen = find_feature_selection(package, selection, feature_id);
    if (!chosen) return {};
    const auto path = chosen->resources.find(resource_id);
    return path == chosen->resources.end() ? std::filesystem::path()
                                           : std::filesystem::path(path->second);
}

bool conditions_match(const ModPackage& package, const ModSelection& selection,
                      const std::string& feature_id, const ModConditions& conditions) {
    for (const auto& [option_id, value] : conditions)
        if (effective_option_value(package, selection, feature_id, option_id) != value)
            return false;
    return true;
}

bool apply_feature_requirements(const ModPackage& package, ModSelection& selection,
                                const std::string& feature_id, std::set<std::string>& guard,
                                std::string* error) {
    if (!guard.insert(feature_id).second) return true;
    for (const ModConstraint& constraint : package.constraints) {
        if (constraint.kind != ModConstraintKind::requires_feature ||
            constraint.feature != feature_id)
            continue;
        const ModFeature* required = find_feature(package, constraint.requires_feature);
        if (!required || required->legacy) {
            if (error) *error = feature_id + ": has an invalid feature requirement";
            guard.erase(feature_id);
            return false;
        }
        ModFeatureSelection& chosen = selection.features[constraint.requires_feature];
        chosen.enabled = true;
        chosen.enabled_set = true;
        if (!constraint.requires_option.empty())
            chosen.values[constraint.requires_option] = constraint.requires_value;
        if (!apply_feature_requirements(package, selection, constraint.requires_feature, guard,
                                        error)) {
            guard.erase(feature_id);
            return false;
        }
    }
    guard.erase(feature_id);
    return true;
}

void cascade_unsatisfied_feature_requirements(const ModPackage& package, ModSelection& selection) {
    for (bool changed = !package.constraints.empty(); changed;) {
        changed = false;
        for (const ModConstraint& constraint : package.constraints) {
            if (constraint.kind != ModConstraintKind::requires_feature) continue;
            const ModFeature* owner = find_feature(package, constraint.feature);
            if (!owner || owner->legacy || !effective_feature_enabled(*owner, selection)) continue;
            if (runtime_constraint_satisfied(package, selection, constraint)) continue;
            ModFeatureSelection& chosen = selection.features[owner->id];
            chosen.enabled = false;
            chosen.enabled_set = true;
            changed = true;
        }
    }
}

bool package_constraints_satisfied(const ModPackage& package, const ModSelection& selection,
                                   std::string& failing_feature, std::string& message) {
    for (const ModConstraint& constraint : package.constraints) {
        std::string why;
        if (runtime_constraint_satisfied(package, selection, constraint, &why)) continue;
        failing_feature = constraint.feature;
        message = why;
        return false;
    }
    return true;
}

namespace {

bool requirement_satisfied(const ModPackage& package, const ModSelection& selection,
                           const ModConstraint& constraint, std::string* message) {
    const ModFeature* required = find_feature(package, constraint.requires_feature);
    const std::string name =
        required && !required->name.empty() ? required->name : constraint.requires_feature;
    if (!required || !effective_feature_enabled(*required, selection)) {
        if (message) *message = "requires " + name + " to be enabled";
        return false;
    }
    if (constraint.requires_option.empty() ||
        effective_option_value(package, selection, constraint.requires_feature,
                               constraint.requires_option) == constraint.requires_value)
        return true;
    const ModOption* option =
        find_option(package, constraint.requires_feature, constraint.requires_option);
    const std::string label =
        option && !option->label.empty() ? option->label : constraint.requires_option;
    if (message) *message = "requires " + name + " " + label + " = " + constraint.requires_value;
    return false;
}

} // namespace

bool runtime_constraint_satisfied(const ModPackage& package, const ModSelection& selection,
                                  const ModConstraint& constraint, std::string* message) {
    const ModFeature* owner = find_feature(package, constraint.feature);
    if (!owner || !effective_feature_enabled(*owner, selection)) return true;
    switch (constraint.kind) {
    case ModConstraintKind::requires_feature:
        return requirement_satisfied(package, selection, constraint, message);
    case ModConstraintKind::ordered_integer:
        return constraint_satisfied(
            package, constraint,
            [&](const std::string& option_id) {
                return effective_option_value(package, selection, constraint.feature, option_id);
            },
            message);
    }
    if (message) *message = "unsupported constraint kind";
    return false;
}

} // namespace CorvaneV4
