#pragma once
// The derived disc of a plan: a VCDIFF patch applied to the player's stock image by the trusted
// external decoder, verified, and kept in the mods cache for the next launch.
#include "mods/mod_resolution.h"

#include <filesystem>
#include <string>

namespace CorvaneV4 {

// The decoder program: CORVANE_XDELTA3 when set and not empty, else "xdelta3" beside the mods
// folder when it is there, else "xdelta3" found on PATH. When none exists, the path beside the
// mods folder (named in the error).
std::filesystem::path xdelta_decoder_path(const std::filesystem::path& mods_root, bool* found);

// Makes sure mods_root/cache/<fingerprint>.bin holds the derived disc and returns its path in
// `out`. A cached file is reused only while its verification stamp (size, modification time,
// SHA-256) still matches it; otherwise it is hashed again, and rebuilt when it is wrong.
bool ensure_derived_disc(const std::filesystem::path& mods_root, const std::string& fingerprint,
                         const ModResolution::DerivedDisc& disc,
                         const std::filesystem::path& stock_disc, std::filesystem::path& out,
                         std::string* error);

} // namespace CorvaneV4
