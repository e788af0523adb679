#pragma once
// What one taking-part package contributes to a plan: derived discs and writes built from its
// patches, overlays with their payloads, trusted plugins and the resources the player chose.
// Every problem becomes an error of the plan and stops only the item it concerns.
#include "mods/mod_package.h"
#include "mods/mod_resolution.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace CorvaneV4 {

using ModEnabledPackages = std::map<std::string, const ModPackage*>;

// The write a selected patch makes: none when the option values leave the guarded bytes as
// they are (or an option cannot be encoded, which adds an error).
std::optional<ModResolution::Write> build_patch_write(const ModPackage& package,
                                                      const ModSelection& selection,
                                                      const ModPatch& patch,
                                                      std::vector<std::string>& errors);

// Derived discs and the writes of the selected patches, in `order`.
void collect_declarative_items(const ModPackage& package, const ModSelection& selection,
                               ModResolution& plan);
// Overlays, plugins and resources; `when_feature` conditions look at the other taking-part
// packages under their own stored selections.
void collect_shared_items(const ModPackage& package, const ModSelection& selection,
                          const ModEnabledPackages& enabled,
                          const std::map<std::string, ModSelection>& selections,
                          ModResolution& plan);

} // namespace CorvaneV4
