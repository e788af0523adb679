#pragma once
// The last step of a resolve: items of different owners that claim the same plugin or the same
// bytes are checked against each other (the first claimant wins, agreeing claims stay, every
// other claim is refused with a diagnostic naming both owners), then the plan is fingerprinted,
// or emptied when anything went wrong.
#include "mods/mod_package.h"
#include "mods/mod_resolution.h"

#include <map>
#include <string>
#include <vector>

namespace CorvaneV4 {

// Whole (replace as long as the guard) or sparse (sorted, non-overlapping fields inside the
// guard); a guarded range that runs past the end of the 64-bit space is neither.
bool well_formed_write(const ModResolution::Write& write);

// Checks derived discs, plugins, writes and overlays, in that order, dropping refused items.
void merge_plan_items(ModResolution& plan);

// The canonical text the fingerprint hashes: the disc, every taking-part package (`packages`,
// in plan order) with its features' and options' stored states, then every item.
std::string mod_plan_fingerprint_text(const ModResolution& plan, const std::string& disc_sha256,
                                      const std::vector<const ModPackage*>& packages,
                                      const std::map<std::string, ModSelection>& selections);

// No errors: fingerprint and ok. Otherwise every item list is emptied; errors and diagnostics
// stay.
void finish_plan(ModResolution& plan, const std::string& disc_sha256,
                 const std::vector<const ModPackage*>& packages,
                 const std::map<std::string, ModSelection>& selections);

} // namespace CorvaneV4
