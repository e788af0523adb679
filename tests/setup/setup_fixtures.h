#pragma once
// Fixtures of the launcher utility tests, made once per build by make_setup_fixtures.py.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The directory the Python script filled (remade when the script changes).
const std::filesystem::path& setup_fixture_dir();
std::vector<uint8_t> read_bytes(const std::filesystem::path& path);
// The whitespace-separated fields of every non-empty line of a manifest.
std::vector<std::vector<std::string>> read_manifest(const std::filesystem::path& path);
std::string hex_of(const uint8_t* bytes, size_t n);
