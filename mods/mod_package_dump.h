#pragma once
// A ModPackage as one JSON object, every field by its record name, for the manifest checking
// tool and for comparing readings in tests.
#include "mods/mod_package.h"

#include <string>

namespace CorvaneV4 {

// Enumerations are written by their manifest names, byte strings as lower-case hex, paths as
// native text. Ends with a line feed.
std::string mod_package_json(const ModPackage& package);

} // namespace CorvaneV4
