#pragma once
// The mod package store of the process: the mods root, every installed package version found
// under it, and the player's selections.
#include "mods/mod_package.h"

#include <filesystem>
#include <map>
#include <string>

namespace CorvaneV4 {

class ModPackageManager {
  public:
    explicit ModPackageManager(std::filesystem::path root = {}) : root(std::move(root)) {}

    // Reads one manifest.toml into `package`. On failure returns false and sets `error` to
    // "<manifest path>: <message>" with the first rule the manifest breaks (or the TOML
    // library's own text); `package` then holds a partial reading that callers discard.
    static bool read_manifest(const std::filesystem::path& manifest_path, ModPackage& package,
                              std::string* error = nullptr);

    std::filesystem::path root;
    std::map<std::string, std::map<std::string, ModPackage>> packages; // id -> version -> package
    std::map<std::string, ModSelection> selections;
};

} // namespace CorvaneV4
