#pragma once
// File helpers shared by the manifest reader and the archive install.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace CorvaneV4 {

// The largest file either of them reads whole (an archive, an overlay payload): 256 MiB.
inline constexpr uint64_t kModMaxFileBytes = 268435456;

// Reads the whole file. Messages: "cannot open <path>", "archive is too large" (above the limit
// or no size), "cannot read <path>".
bool read_file(const std::filesystem::path& path, std::vector<uint8_t>& out, std::string* error);

// Every "\" turned into "/": package-relative names are written either way by authors.
std::string with_forward_slashes(std::string name);

// A relative name that stays inside its folder: 1 to 512 bytes, no NUL or control characters,
// no leading separator or drive letter, and after lexical normalisation no empty, "." or ".."
// element (so "a/../b" names b, while "../a", "a/..", "." and "a/" are refused).
bool safe_archive_name(const std::string& name);

} // namespace CorvaneV4
