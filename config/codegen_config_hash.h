#pragma once
// The 32-bit hash that names the cache of natively compiled overlay libraries. The external
// overlay compiler computes the same value from the same settings, so the byte stream is a
// shared format: any change to it sends the runtime to a different cache directory.
#include "config/game_config.h"

#include <cstdint>

namespace CorvaneV4 {

// Hash of the settings the code generator reads: function lists, widescreen patch sites and
// instruction patches. Word lists count as sets; record lists as multisets.
uint32_t overlay_codegen_config_hash(const GameConfig& config);

} // namespace CorvaneV4
