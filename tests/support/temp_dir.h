#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

// Runs each test in a fresh temporary working directory, removed afterwards.
class TempDirTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    const std::filesystem::path& dir() const { return dir_; }
    // Writes a file relative to the temporary directory.
    void write_file(const std::string& name, const std::string& bytes);

  private:
    std::filesystem::path dir_;
    std::filesystem::path previous_;
};

// Whole file as bytes; empty when missing.
std::string read_file_bytes(const std::filesystem::path& path);
