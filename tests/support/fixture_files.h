#pragma once
// Lookups shared by fixture-driven tests.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

// Names of the files in `folder` that begin with `prefix` and end with `extension`, sorted.
std::vector<std::string> sorted_file_names(const std::filesystem::path& folder,
                                           const std::string& prefix, const std::string& extension);

// The instruction word called `name` in a file of words that corvane_guest_words assembled
// (${CORVANE_GUEST_DIR}/<words_file>.bin); `names` lists the words in source order. Throws
// std::runtime_error for an unknown name or a file that was not built.
uint32_t guest_word(const std::string& words_file, std::span<const char* const> names,
                    const std::string& name);
