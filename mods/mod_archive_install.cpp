// Installs a mod package from a ZIP archive: checks the whole archive first, extracts it into
// a private staging folder, reads the manifest there and only then moves the folder into place.
#include "core/util/crc32.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_error.h"
#include "mods/mod_store_files.h"
#include "mods/mod_zip_reader.h"

#include <fstream>
#include <system_error>

namespace CorvaneV4 {

namespace fs = std::filesystem;

namespace {

// `path` names `base` or something below it, compared element by element after lexical
// normalisation.
bool lies_under(const fs::path& base, const fs::path& path) {
    const fs::path b = base.lexically_normal();
    const fs::path p = path.lexically_normal();
    auto bi = b.begin(), pi = p.begin();
    for (; bi != b.end(); ++bi, ++pi) {
        if (bi->empty() && std::next(bi) == b.end()) break; // a trailing separator
        if (pi == p.end() || *bi != *pi) return false;
    }
    return true;
}

bool write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    if (!bytes.empty())
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    out.close();
    return !out.fail();
}

// Removes what a failed install created: its staging folder with everything in it, and the
// folders made on the way to it while they are still empty. Leaves whatever existed before.
class InstallCleanup {
  public:
    ~InstallCleanup() {
        if (published_) return;
        std::error_code ignored;
        if (!staging_.empty()) fs::remove_all(staging_, ignored);
        for (auto folder = created_.rbegin(); folder != created_.rend(); ++folder)
            fs::remove(*folder, ignored); // only while empty
    }
    // Creates `folder` and its missing parents, remembering each one it made.
    bool create_folders(const fs::path& folder, std::error_code& ec) {
        std::vector<fs::path> missing;
        for (fs::path p = folder; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
            missing.push_back(p);
            if (p == p.parent_path()) break;
        }
        fs::create_directories(folder, ec);
        created_.insert(created_.end(), missing.rbegin(), missing.rend());
        return !ec;
    }
    void own_staging(fs::path folder) { staging_ = std::move(folder); }
    void published() { published_ = true; }

  private:
    std::vector<fs::path> created_;
    fs::path staging_;
    bool published_ = false;
};

bool extract(const std::vector<uint8_t>& archive, const std::vector<ZipEntry>& entries,
             const fs::path& staging, std::string* error) {
    std::error_code ec;
    for (const ZipEntry& entry : entries) {
        const fs::path destination = (staging / fs::path(entry.name).lexically_normal());
        if (!lies_under(staging, destination))
            return mod_fail(error, "unsafe ZIP path: " + entry.name);
        if (entry.is_directory) {
            fs::create_directories(destination, ec);
            if (ec) return mod_fail(error, "cannot create archive directory: " + ec.message());
            continue;
        }
        std::vector<uint8_t> data;
        if (!read_zip_entry(archive, entry, data, error)) return false;
        fs::create_directories(destination.parent_path(), ec);
        if (ec) return mod_fail(error, "cannot create archive parent directory: " + ec.message());
        if (!write_bytes(destination, data))
            return mod_fail(error, "cannot extract archive entry: " + entry.name);
    }
    return true;
}

} // namespace

bool ModPackageManager::install_archive(const fs::path& archive_path, std::string* installed_id,
                                        std::string* installed_version, std::string* error) {
    std::vector<uint8_t> archive;
    if (!read_file(archive_path, archive, error)) return false;
    if (archive.size() <= 21) return mod_fail(error, "not a ZIP archive");
    std::vector<ZipEntry> entries;
    if (!read_zip_directory(archive, entries, error)) return false;
    bool has_manifest = false;
    for (const ZipEntry& entry : entries)
        has_manifest |= !entry.is_directory && entry.name == "manifest.toml";
    if (!has_manifest) return mod_fail(error, "archive root does not contain manifest.toml");

    std::error_code ec;
    InstallCleanup cleanup;
    const fs::path staging_root = root / ".staging";
    if (!cleanup.create_folders(staging_root, ec))
        return mod_fail(error, "cannot create install staging root: " + ec.message());
    const fs::path staging =
        staging_root / ("install-" + std::to_string(crc32_compute(archive.data(), archive.size())));
    if (fs::exists(fs::symlink_status(staging, ec)))
        return mod_fail(error, "install staging path already exists; remove " + staging.string());
    fs::create_directory(staging, ec);
    if (ec) return mod_fail(error, "cannot create staging directory: " + ec.message());
    cleanup.own_staging(staging);

    if (!extract(archive, entries, staging, error)) return false;
    ModPackage package;
    if (!read_manifest(staging / "manifest.toml", package, error)) return false;
    const fs::path parent = root / "packages" / package.id;
    const fs::path target = parent / package.version;
    // The reader admits only ids and versions that are single safe folder names; this keeps
    // the rename inside the store whatever a later rule change lets through.
    if (!lies_under(root / "packages", parent) || target.parent_path() != parent ||
        target.filename() != package.version)
        return mod_fail(error, "cannot create package directory: unsafe package id or version");
    if (fs::exists(fs::symlink_status(target, ec)))
        return mod_fail(error, "package version is already installed");
    if (!cleanup.create_folders(parent, ec))
        return mod_fail(error, "cannot create package directory: " + ec.message());
    fs::rename(staging, target, ec);
    if (ec) return mod_fail(error, "cannot publish installed package: " + ec.message());
    cleanup.published();
    package.directory = target;
    for (ModOverlay& overlay : package.overlays)
        overlay.file = target / overlay.file.lexically_relative(staging);
    for (ModDerivedDisc& disc : package.derived_discs)
        disc.patch = target / disc.patch.lexically_relative(staging);
    if (installed_id) *installed_id = package.id;
    if (installed_version) *installed_version = package.version;
    const std::string id = package.id, version = package.version;
    packages[id][version] = std::move(package);
    ++revision_;
    return true;
}

} // namespace CorvaneV4
