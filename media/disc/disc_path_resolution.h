#pragma once
// Which file of a disc dump to mount: a dump is mounted through its cue sheet whenever one can
// be found, and an unusable sheet falls back to a track file that can be read.
#include <filesystem>
#include <string>

namespace CorvaneV4 {

struct DiscPathResolution {
    std::filesystem::path requested;  // the given path, absolute
    std::filesystem::path mount_path; // what the disc reader opens
    std::filesystem::path data_path;  // the file holding the data track
    bool via_cue = false;             // mounted through a cue sheet
    bool cue_found = false;           // a sheet was found for a requested track file
    bool cue_fallback = false;        // a requested sheet was unusable; a track file is mounted
    std::string message;              // for the user; empty when there is nothing to say
};

// Never fails; problems are described in `message`.
DiscPathResolution resolve_disc_path(const std::filesystem::path& path);

} // namespace CorvaneV4
