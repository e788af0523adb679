#pragma once
// The usual single-file dump of a disc with CD audio, made from an ISO image: one .bin holding
// the ISO's sectors as raw Mode 2 sectors, then two seconds of audio, and the cue sheet beside
// it that describes both tracks.
#include <filesystem>

// Writes `cue` and the .bin of the same name beside it; false when the ISO cannot be read.
bool write_single_bin_dump(const std::filesystem::path& iso, const std::filesystem::path& cue);
