#include "frontend/disc_launch_path.h"

#include "frontend/cached_paths.h"

namespace fs = std::filesystem;

// The path stays the file the player chose: a cue sheet is remembered as the cue sheet (the
// drive mounts whatever dump file it owns through it), and a track file as the track file.
fs::path normalize_disc_path_for_launch(const fs::path& path) {
    return path_absolute_or_same(path);
}
