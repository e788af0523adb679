#pragma once
// Compares a packed-RGB picture with a committed PNG. A failing run keeps the actual image and a
// difference image (differing pixels red over a faint copy) in a temporary folder and prints
// their paths; CORVANE_UPDATE_GOLDEN=1 rewrites the expected image instead.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Expected image: <golden_dir>/<name>.png.
void expect_matches_golden(const std::filesystem::path& golden_dir, const std::string& name,
                           const std::vector<uint8_t>& actual, int aw, int ah);
// Loads a PNG as packed RGB; false when missing or unreadable.
bool load_png_rgb(const std::filesystem::path& path, std::vector<uint8_t>* rgb, int* w, int* h);
