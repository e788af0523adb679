#pragma once
// The rules a selection is read by, shared by the selection operations, the resolver and the
// launcher's mod provider. Each takes the selection to judge, so a change can be tried on a
// copy before it is stored.
#include "mods/mod_package.h"

#include <filesystem>
#include <set>
#include <string>

namespace CorvaneV4 {

// The player's entry for a non-legacy feature of the package; null for the legacy feature, an
// unknown feature or a feature the player never touched.
const ModFeatureSelection* find_feature_selection(const ModPackage& package,
                                                  const ModSelection& selection,
                                                  const std::string& feature_id);
// The stored value (legacy values for the legacy feature), else the option's default, else "".
// A stored value is returned as stored, even when the option no longer accepts it.
std::string effective_option_value(const ModPackage& package, const ModSelection& selection,
                                   const std::string& feature_id, const std::string& option_id);
// The path the player chose for a resource of a non-legacy feature; resources have no default.
std::filesystem::path effective_resource_path(const ModPackage& package,
                                              const ModSelection& selection,
                                              const std::string& feature_id,
                                              const std::string& resource_id);
// Every option id of `conditions` has exactly that effective value in the feature.
bool conditions_match(const ModPackage& package, const ModSelection& selection,
                      const std::string& feature_id, const ModConditions& conditions);

// Switches on, with their required option values, every feature `feature_id` requires, even
// ones the player switched off. `guard` holds the chain of features being applied, so a cycle
// of requirements ends where it repeats. Fails with "<feature>: has an invalid feature
// requirement" when a requirement names no usable feature.
bool apply_feature_requirements(const ModPackage& package, ModSelection& selection,
                                const std::string& feature_id, std::set<std::string>& guard,
                                std::string* error);
// Switches off, pass after pass, every enabled feature whose requirement no longer holds.
void cascade_unsatisfied_feature_requirements(const ModPackage& package, ModSelection& selection);
// The first constraint (manifest order) that fails names its feature and says why.
bool package_constraints_satisfied(const ModPackage& package, const ModSelection& selection,
                                   std::string& failing_feature, std::string& message);
// A constraint binds only while its own feature is enabled.
bool runtime_constraint_satisfied(const ModPackage& package, const ModSelection& selection,
                                  const ModConstraint& constraint, std::string* message = nullptr);

} // namespace CorvaneV4
