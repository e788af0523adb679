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

// The file name at the end of a path text; project files written on Windows separate folders
// with backslashes as well, so both count whatever the host.
std::string last_path_component(const std::string& text);

} // namespace CorvaneV4
