#pragma once
// Small file-system and text helpers shared by the disc-image code. None of them throws: a
// failing query counts as "nothing there".
#include <filesystem>
#include <string>
#include <vector>

namespace CorvaneV4 {

// Entries of `dir` sorted by file name, so a choice among them never depends on the order the
// file system happens to list them in. Empty when `dir` cannot be listed.
std::vector<std::filesystem::path> sorted_directory_entries(const std::filesystem::path& dir);

// Exists and is not a directory.
bool is_existing_non_directory(const std::filesystem::path& path);

bool path_exists(const std::filesystem::path& path);

// Byte-wise ASCII upper case; other bytes are kept.
std::string ascii_upper(std::string text);

} // namespace CorvaneV4
