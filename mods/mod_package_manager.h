#pragma once
// The mod package store of the process: the mods root, every installed package version found
// under it, and the player's selections.
#include "mods/mod_package.h"

#include <filesystem>
#include <map>
#include <string>

namespace CorvaneV4 {

using ModPackageVersions = std::map<std::string, ModPackage>;    // version -> package
using ModPackageMap = std::map<std::string, ModPackageVersions>; // id -> versions

// Folder layout under the mods root: packages/<id>/<version>/ (one installed version, its
// manifest.toml and payloads), .staging/install-<crc> (an archive install in progress),
// state.toml (the selections) and cache/ (derived disc images).
class ModPackageManager {
  public:
    explicit ModPackageManager(std::filesystem::path root = {}) : root(std::move(root)) {}

    // Every operation that can fail returns false and, when `error` is given, says why.

    // A new root; forgets every package and selection.
    void set_root(std::filesystem::path new_root);
    // Rebuilds `packages` from root/packages. Folders without a valid manifest are left out; a
    // manifest whose id or version differs from its folder names fails the whole scan.
    bool scan(std::string* error = nullptr);
    // Deletes one installed version unless it is the active version of its package or an
    // enabled package requires it. Never changes `selections`.
    bool remove_version(const std::string& id, const std::string& version,
                        std::string* error = nullptr);
    // Replaces `selections` with root/state.toml (no file: no selections).
    bool load_state(std::string* error = nullptr);
    // Writes `selections` to root/state.toml, replacing it in one rename.
    bool save_state(std::string* error = nullptr) const;
    // Checks a ZIP archive whole, extracts it into a private staging folder, reads its
    // manifest and moves it into place as packages/<id>/<version>. Nothing outside the staging
    // folder is written until the package has been read; a failure leaves no staging folder.
    bool install_archive(const std::filesystem::path& archive, std::string* installed_id,
                         std::string* installed_version, std::string* error = nullptr);

    // Reads one manifest.toml into `package`. On failure returns false and sets `error` to
    // "<manifest path>: <message>" with the first rule the manifest breaks (or the TOML
    // library's own text); `package` then holds a partial reading that callers discard.
    static bool read_manifest(const std::filesystem::path& manifest_path, ModPackage& package,
                              std::string* error = nullptr);

    std::filesystem::path root;
    ModPackageMap packages;
    std::map<std::string, ModSelection> selections;
};

// The installed version a selection picks: the one it names exactly, or when it names none the
// highest by version order (of versions that rank equal, the first in byte order). Null when
// the package or the named version is not installed.
const ModPackage* find_selected(const ModPackageMap& packages, const std::string& id,
                                const ModSelection& selection);

// A feature's enabled state under a selection: the package-level flag for the legacy feature,
// else the player's choice once set, else the feature's default.
bool effective_feature_enabled(const ModFeature& feature, const ModSelection& selection);

} // namespace CorvaneV4
