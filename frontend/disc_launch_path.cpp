#include "frontend/disc_launch_path.h"

// The choice between a track file and its owning cue sheet comes with disc resolution; until
// then the path is taken as the player gave it.
std::filesystem::path normalize_disc_path_for_launch(const std::filesystem::path& path) {
    return path;
}
