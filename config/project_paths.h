#pragma once
// Where the project file's paths point: joined onto the project root, and kept inside it where
// the runtime writes.
#include <filesystem>
#include <string>

namespace CorvaneV4 {

// `text` joined onto `root` (an absolute text replaces it), made absolute.
std::filesystem::path project_path(const std::filesystem::path& root, const std::string& text);

// True when `candidate`, with "." and ".." folded and every symbolic link of its existing part
// resolved, is `root` (resolved the same way) or lies below it.
bool path_stays_inside(const std::filesystem::path& root, const std::filesystem::path& candidate);

} // namespace CorvaneV4
