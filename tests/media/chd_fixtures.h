#pragma once
// Disc images made once per build tree by make_disc_fixtures.py (with chdman) and shared by every
// test process; see that script for the layout.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The fixture directory, made on first use (other processes wait for it).
const std::filesystem::path& disc_fixture_dir();

std::vector<uint8_t> read_binary_file(const std::filesystem::path& path);

// A fixture stem ("psx/cdzl") as a test name ("psx_cdzl").
std::string fixture_test_name(const std::string& stem);

// Big-endian fields of CHD files, for tests that edit them.
uint64_t get_be(const std::vector<uint8_t>& bytes, size_t offset, int width);
void put_be(std::vector<uint8_t>& bytes, size_t offset, uint64_t value, int width);
