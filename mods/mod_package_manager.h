#pragma once
// The mod package store of the process: the mods root, every installed package version found
// under it, and the player's selections.
#include "mods/mod_package.h"
#include "mods/mod_resolution.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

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

    // The player's choices, changed in memory only (the commit of a launch saves them). A
    // refused change leaves the selection as it was, except that a feature change first gives
    // the package an empty selection entry; a feature change stores the requirements it
    // applied and the features it switched off together with itself, or nothing.

    // Legacy packages only; feature-style packages are switched per feature.
    bool set_enabled(const std::string& id, bool enabled, std::string* error = nullptr);
    bool select_version(const std::string& id, const std::string& version,
                        std::string* error = nullptr);
    // An option of a legacy package.
    bool set_option(const std::string& id, const std::string& option_id, const std::string& value,
                    std::string* error = nullptr);
    // Switching on applies the feature's requirements; switching off switches off what
    // required it. A broken constraint refuses the change with "<id>/<feature>: <why>".
    bool set_feature_enabled(const std::string& id, const std::string& feature_id, bool enabled,
                             std::string* error = nullptr);
    // Never switches the feature on; switches off features whose requirement no longer holds.
    bool set_feature_option(const std::string& id, const std::string& feature_id,
                            const std::string& option_id, const std::string& value,
                            std::string* error = nullptr);
    // The path must exist as a folder ("folder"/"directory" resources) or a regular file.
    bool set_feature_resource_path(const std::string& id, const std::string& feature_id,
                                   const std::string& resource_id,
                                   const std::filesystem::path& path, std::string* error = nullptr);

    // Readings under the stored selection; never fail (null, false, "" or an empty path).
    const ModPackage* selected_package(const std::string& id) const;
    const ModFeature* selected_feature(const std::string& id, const std::string& feature_id) const;
    bool feature_enabled(const std::string& id, const std::string& feature_id) const;
    std::string feature_option_value(const std::string& id, const std::string& feature_id,
                                     const std::string& option_id) const;
    std::filesystem::path feature_resource_path(const std::string& id,
                                                const std::string& feature_id,
                                                const std::string& resource_id) const;

    // The plan for one game image (SHA-256 texts of its main executable and disc, either may be
    // empty). Never fails as a call: problems are the plan's errors, and a plan with errors
    // holds no items.
    // With `leave_out_untargeted` (the runtime's launches), a package that targets none of
    // the three is left out instead of failing the plan: one the player switched on is named in
    // the plan's `left_out`; one switched on only by its features' defaults does not count.
    ModResolution resolve(const std::string& game_id, const std::string& exe_sha256,
                          const std::string& disc_sha256, bool leave_out_untargeted = false) const;
    // Whether a resolve would read the disc image's fingerprint: some package with a feature
    // switched on names a disc image in a target, or builds a disc of its own from the image.
    // Otherwise a plan's items are the same for any disc fingerprint, and no image needs hashing.
    bool resolve_reads_disc_fingerprint() const;
    // Selected packages (a stored selection switching something on) none of whose installed
    // manifests reads any more: "<id>: <why>" for each, in id order.
    std::vector<std::string> unreadable_selected() const;

    // Counts every change that rebuilds records others may hold references to: `packages`
    // through set_root, scan, install_archive and remove_version, `selections` through set_root
    // and load_state. The resolver notices a store changed under it by a callback.
    uint64_t revision() const { return revision_; }

    std::filesystem::path root;
    ModPackageMap packages;
    std::map<std::string, ModSelection> selections;
    // Package folders whose manifest did not read at the last scan: id -> the reader's error.
    std::map<std::string, std::string> unreadable;

  private:
    // The player's stored selection of a package, or an empty one when there is none.
    const ModSelection& stored_selection(const std::string& id) const;

    uint64_t revision_ = 0;
};

// The installed version a selection picks: the one it names exactly, or when it names none the
// highest by version order (of versions that rank equal, the first in byte order). Null when
// the package or the named version is not installed.
const ModPackage* find_selected(const ModPackageMap& packages, const std::string& id,
                                const ModSelection& selection);

// The store's record of a plan's package version; null once it is no longer installed.
const ModPackage* find_plan_package(const ModPackageMap& packages,
                                    const ModResolution::PackageRef& package);
// Every package of the plan is still installed at the plan's version; otherwise false with
// "mod plan package is no longer installed: <id>@<version>" for the first one missing.
bool plan_packages_installed(const ModPackageMap& packages, const ModResolution& plan,
                             std::string* error = nullptr);

// A feature's enabled state under a selection: the package-level flag for the legacy feature,
// else the player's choice once set, else the feature's default.
bool effective_feature_enabled(const ModFeature& feature, const ModSelection& selection);

} // namespace CorvaneV4
