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
// The CRC-32 ("%08x") and SHA-256 texts of bytes, by the launcher's own hashes (which are
// checked against Python's on their own).
std::string crc32_text(const void* data, size_t n);
std::string sha256_text(const void* data, size_t n);
