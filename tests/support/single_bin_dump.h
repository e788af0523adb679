#pragma once
// The usual single-file dump of a disc with CD audio, made from an ISO image: one .bin holding
// the ISO's sectors as raw Mode 2 sectors, then two seconds of audio, and the cue sheet beside
// it that describes both tracks.
#include <filesystem>

// Writes `cue` and the .bin of the same name beside it; false when the ISO cannot be read.
// `mode` 1 writes the data track as Mode 1 sectors (user data right behind the header), as a
// dump of a disc mastered from an ISO holds them.
bool write_single_bin_dump(const std::filesystem::path& iso, const std::filesystem::path& cue,
                           int mode = 2);
