#pragma once
// Helpers of the fuzz targets whose parsers read files rather than memory.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

// A scratch directory of this process (under TMPDIR), made on first use and removed at exit.
const std::filesystem::path& fuzz_scratch_dir();

// Writes the bytes to `name` in the scratch directory, replacing the last input's file, and
// returns its path.
std::filesystem::path fuzz_write_file(const std::string& name, const uint8_t* data, size_t size);
