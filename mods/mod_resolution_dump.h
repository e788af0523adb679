#pragma once
// A mod plan as one JSON object, every field by its record name, for the mods tool and tests.
#include "mods/mod_resolution.h"

#include <string>

namespace CorvaneV4 {

// Byte strings as lower-case hex; an overlay's payload by its size (its SHA-256 is the
// overlay's own `sha256`, checked when the plan was made). Ends with a line feed.
std::string mod_resolution_json(const ModResolution& plan);

} // namespace CorvaneV4
