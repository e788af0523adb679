#pragma once
// The disc image path the launcher and the mount see.
#include <filesystem>

// The image the player named, in the form the session mounts and remembers.
std::filesystem::path normalize_disc_path_for_launch(const std::filesystem::path& path);
