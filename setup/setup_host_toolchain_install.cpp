// Installing toolchain packs into the shared cache: from a zip the user picked, or downloaded
// from the release address of the build. A download is installed only when its SHA-256 equals
// the pinned value of the build; a build without a pin downloads nothing. The ensure hook
// chooses between check, repair, install and download; the update check compares the
// installed pack with the latest release's tag.
#include "setup/setup_host_internal.h"

#include "core/util/sha256.h"
#include "platform/spawn.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <strings.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

#ifndef CORVANE_TOOLCHAIN_ASSET_URL
#define CORVANE_TOOLCHAIN_ASSET_URL ""
#endif
#ifndef CORVANE_TOOLCHAIN_SHA256
#define CORVANE_TOOLCHAIN_SHA256 ""
#endif
#ifndef CORVANE_TOOLCHAIN_API_URL
#define CORVANE_TOOLCHAIN_API_URL ""
#endif
#ifndef CORVANE_TOOLCHAIN_PAGE_URL
#define CORVANE_TOOLCHAIN_PAGE_URL ""
#endif

ToolchainRelease g_toolchain_release = {CORVANE_TOOLCHAIN_ASSET_URL, CORVANE_TOOLCHAIN_SHA256,
                                        CORVANE_TOOLCHAIN_API_URL, CORVANE_TOOLCHAIN_PAGE_URL};

namespace {

constexpr const char* kAsset = "cmake-clang-v1-linux-x64.zip";

void report(RecompLauncherCProgressFn progress, void* user, float fraction, const char* text) {
    if (progress != nullptr) progress(user, fraction, text);
}

bool fail(char* error, size_t error_size, const std::string& text) {
    if (error != nullptr && error_size > 0) std::snprintf(error, error_size, "%s", text.c_str());
    return false;
}

bool is_link(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Our own scratch path: a link there is dropped as a link, a folder removed whole.
void clear_path(const std::string& path) {
    std::error_code ec;
    if (is_link(path))
        fs::remove(path, ec);
    else
        fs::remove_all(path, ec);
}

std::string temp_root() {
    const std::string temp = env_text("TMPDIR");
    return !temp.empty() && path_is_dir(temp) ? temp : "/tmp";
}

// A private folder in the temporary area; empty when it cannot be made.
std::string make_private_temp(const char* prefix) {
    std::string pattern = join_path(temp_root(), std::string(prefix) + "XXXXXX");
    if (pattern.size() > 511 || ::mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

bool file_sha256_hex(const std::string& path, std::string* hex) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    PsxSha256Context ctx;
    psx_sha256_init(&ctx);
    unsigned char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        psx_sha256_update(&ctx, buffer, n);
    const bool ok = std::ferror(f) == 0;
    std::fclose(f);
    uint8_t digest[32];
    psx_sha256_final(&ctx, digest);
    hex->clear();
    static const char* digits = "0123456789abcdef";
    for (const uint8_t b : digest) {
        hex->push_back(digits[b >> 4]);
        hex->push_back(digits[b & 15]);
    }
    return ok;
}

std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool is_pin(const std::string& pin) {
    if (pin.size() != 64) return false;
    for (const char c : pin)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

const char* min_version_hint() {
    return env_text("MIRDANE_TOOLCHAIN_MIN_VERSION").empty()
               ? ""
               : " (or is below MIRDANE_TOOLCHAIN_MIN_VERSION)";
}

// Removes every other pack folder of the shared base; "latest", hidden names and whatever
// holds the installed pack stay, and only folders holding a pack's marker are touched.
void prune_older_packs(const std::string& base, const std::string& installed) {
    std::error_code ec;
    const fs::path keep = fs::weakly_canonical(installed, ec);
    for (const fs::directory_entry& entry : fs::directory_iterator(base, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name[0] == '.' || strcasecmp(name.c_str(), "latest") == 0) continue;
        const std::string path = entry.path().string();
        if (is_link(path) || !path_is_dir(path)) continue;
        const std::string canon = fs::weakly_canonical(entry.path(), ec).string();
        if (ec || path_is_under_dir(canon, keep.string()) ||
            path_is_under_dir(keep.string(), canon))
            continue;
        remove_toolchain_folder(path);
    }
}

} // namespace

std::string toolchain_tag_for(const std::string& version) {
    std::string tag;
    for (const char c : version.substr(0, 63)) {
        const bool plain =
            std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.' || c == '_';
        tag.push_back(plain && static_cast<unsigned char>(c) < 0x80 ? c : '_');
    }
    if (tag.size() > 79) tag.resize(79);
    // A tag is a folder name inside the cache: never empty, a dot name or hidden.
    if (tag.empty() || tag == "latest" || tag[0] == '.') return "offline";
    return tag;
}

bool host_install_toolchain_from_zip(const char* zip_path, RecompLauncherCProgressFn progress,
                                     void* user, char* error, size_t error_size) {
    const std::string base = shared_toolchain_base();
    if (base.empty() || !mkdir_p(base))
        return fail(error, error_size, "Cannot resolve shared toolchain directory.");
    const std::string staging = join_path(base, ".staging-host");
    if (staging.size() >= kHostBinCap) return fail(error, error_size, "Staging path too long.");
    report(progress, user, 0.45f, "Extracting portable cmake/clang…");
    const std::string zip = path_absolute(zip_path != nullptr ? zip_path : "");
    if (zip.empty() || !path_is_file(zip))
        return fail(error, error_size,
                    std::string("Toolchain zip not found: ") + (zip_path ? zip_path : ""));
    std::string why;
    if (!toolchain_zip_listing_safe(zip, &why)) return fail(error, error_size, why);

    clear_path(staging);
    if (!mkdir_p(staging)) return fail(error, error_size, "Bad extract destination.");
    int code = 1;
    if (!run_argv_wait({"unzip", "-qq", "-o", zip, "-d", staging}, &code, -1, true) || code != 0) {
        clear_path(staging);
        return fail(error, error_size,
                    "Failed to extract toolchain zip (unzip exit " + std::to_string(code) + ").");
    }
    if (!toolchain_staging_links_safe(staging, &why)) {
        clear_path(staging);
        return fail(error, error_size, why);
    }
    std::string root;
    if (!unwrap_toolchain_pack_root(staging, &root)) {
        clear_path(staging);
        return fail(error, error_size, "Extracted toolchain but cmake was not found.");
    }
    char version[64] = {};
    read_pack_version(root, version, sizeof version);
    const std::string installed = join_path(base, toolchain_tag_for(version));
    if (installed.size() >= kHostBinCap) {
        clear_path(staging);
        return fail(error, error_size, "Install path too long.");
    }
    report(progress, user, 0.70f, "Installing into shared toolchain cache…");
    clear_path(installed);
    // Staging lies inside the base, so this is a rename on one file system.
    const bool moved = ::rename(root.c_str(), installed.c_str()) == 0;
    clear_path(staging);
    std::string pack;
    if (!moved || !unwrap_toolchain_pack_root(installed, &pack))
        return fail(error, error_size, "Installed toolchain missing bin/cmake.");

    const std::string latest = join_path(base, "latest");
    clear_path(latest);
    std::error_code ec;
    fs::create_directory_symlink(path_leaf(installed), latest, ec); // relative: the cache may move

    report(progress, user, 0.85f, "Activating toolchain…");
    write_project_toolchain_stamp(join_path(path_absolute(pack), "bin"));
    if (!activate_installed_pack_root(installed) && !activate_installed_pack_root(latest))
        return fail(error, error_size,
                    "Extracted toolchain but cmake is missing or will not run (bin/cmake "
                    "--version failed).");
    report(progress, user, 0.92f, "Removing older toolchain installs…");
    prune_older_packs(base, installed);
    return true;
}

bool host_download_and_install_toolchain(RecompLauncherCProgressFn progress, void* user,
                                         char* error, size_t error_size) {
    const ToolchainRelease& release = g_toolchain_release;
    // Unchecked code is never installed: without a pinned checksum there is nothing to check
    // a download against, so there is no download.
    if (!is_pin(release.sha256) || release.asset_url.empty())
        return fail(error, error_size,
                    "Automatic toolchain download is not available in this build (no pinned "
                    "checksum). Pick a cmake-clang-v1 zip, or set MIRDANE_TOOLCHAIN_DIR.");
    const std::string folder = make_private_temp("corvane-tc-");
    if (folder.empty()) return fail(error, error_size, "Temp path too long.");
    const std::string zip = join_path(folder, kAsset);
    report(progress, user, 0.10f, "Downloading portable cmake/clang…");
    // A connect timeout and a low-speed limit: a stalled transfer ends rather than pinning
    // the job thread.
    int code = 1;
    const bool ran = run_argv_wait({"curl", "-fsSL", "--proto", "=https,http", "--connect-timeout",
                                    "10", "--speed-limit", "1024", "--speed-time", "30", "--retry",
                                    "3", "--retry-delay", "2", "-o", zip, release.asset_url},
                                   &code, -1, true);
    std::error_code ec;
    if (!ran || code != 0) {
        fs::remove_all(folder, ec);
        return fail(error, error_size,
                    "Toolchain download failed (curl exit " + std::to_string(ran ? code : 1) +
                        "). Check network / curl.");
    }
    std::string digest;
    if (!path_is_file(zip) || !file_sha256_hex(zip, &digest) || digest != lower(release.sha256)) {
        fs::remove_all(folder, ec);
        return fail(error, error_size,
                    "Downloaded toolchain does not match its pinned SHA-256; nothing was "
                    "installed.");
    }
    const bool ok = host_install_toolchain_from_zip(zip.c_str(), progress, user, error, error_size);
    fs::remove_all(folder, ec);
    return ok;
}

int host_ensure_toolchain_with_progress(int mode, const char* zip_path, char* error,
                                        size_t error_size, RecompLauncherCProgressFn progress,
                                        void* user) {
    if (g_project_root[0] == '\0') return fail(error, error_size, "Project root is not available.");
    activate_toolchain_path();
    if (mode != 2) {
        if (host_portable_cmake_ready()) return 1;
        report(progress, user, 0.02f, "Checking for an existing portable toolchain…");
    }
    report(progress, user, 0.03f,
           mode == 2 ? "Preparing toolchain update…"
                     : "Repairing broken toolchain cache if needed…");
    heal_broken_toolchain_pointers();
    forget_active_toolchain();
    activate_toolchain_path();
    if (mode != 2 && host_portable_cmake_ready()) return 1;
    if (mode != 2 && system_build_tools_serve()) {
        report(progress, user, 0.04f, "Using the system's cmake and compiler…");
        return 1;
    }

    if (zip_path != nullptr && zip_path[0] != '\0') {
        report(progress, user, 0.05f, "Installing toolchain from zip…");
        if (!host_install_toolchain_from_zip(zip_path, progress, user, error, error_size)) return 0;
        if (host_portable_cmake_ready()) return 1;
        return fail(error, error_size,
                    std::string("Toolchain zip installed but cmake will not run") +
                        min_version_hint() +
                        ". Set MIRDANE_TOOLCHAIN_DIR to a pack whose bin/cmake passes --version.");
    }
    if (mode == 0)
        return fail(error, error_size,
                    "No portable toolchain found. Enable automatic download, pick a "
                    "cmake-clang-v1 zip, or set MIRDANE_TOOLCHAIN_DIR.");
    report(progress, user, 0.05f,
           mode == 2 ? "Downloading toolchain update…"
                     : "Downloading latest portable cmake/clang…");
    if (!host_download_and_install_toolchain(progress, user, error, error_size)) return 0;
    if (host_portable_cmake_ready()) return 1;
    return fail(error, error_size,
                std::string("Downloaded toolchain is present but cmake will not run") +
                    min_version_hint() +
                    ". Check <toolchain cache>/<tag>/bin/cmake --version, or set "
                    "MIRDANE_TOOLCHAIN_DIR.");
}

std::string release_tag_from_answer(const std::string& text) {
    size_t at = text.find("\"tag_name\"");
    if (at != std::string::npos) {
        const size_t open = text.find('"', at + 10);
        if (open == std::string::npos) return {};
        const size_t close = text.find('"', open + 1);
        return close == std::string::npos ? std::string() : text.substr(open + 1, close - open - 1);
    }
    at = text.find("/releases/tag/");
    if (at == std::string::npos) return {};
    const size_t start = at + 14;
    const size_t end = text.find_first_of("\n\r \"#'?", start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

int host_toolchain_update_available(char* current, size_t current_size, char* latest,
                                    size_t latest_size) {
    if (current != nullptr && current_size > 0) current[0] = '\0';
    if (latest != nullptr && latest_size > 0) latest[0] = '\0';
    if (env_flag_set("MIRDANE_TOOLCHAIN_SKIP_UPDATE") || g_project_root[0] == '\0') return 0;
    if (current != nullptr && current_size > 0) {
        activate_toolchain_path();
        if (g_toolchain_bin[0] != '\0')
            read_pack_version(path_parent(g_toolchain_bin), current, current_size);
    }
    if (latest == nullptr || latest_size < 2) return 0;
    const ToolchainRelease& release = g_toolchain_release;
    std::string answer;
    if (!release.api_url.empty()) {
        const std::string folder = make_private_temp("corvane-tc-latest-");
        if (folder.empty()) return 0;
        const std::string file = join_path(folder, "latest.json");
        int code = 1;
        if (run_argv_wait({"curl", "-fsSL", "--proto", "=https,http", "--connect-timeout", "5",
                           "--max-time", "15", "-A", "corvane-codegen", "-H",
                           "Accept: application/vnd.github+json", "-o", file, release.api_url},
                          &code, 20000, true) &&
            code == 0) {
            if (std::FILE* f = std::fopen(file.c_str(), "rb")) {
                char text[8192];
                answer.assign(text, std::fread(text, 1, sizeof text - 1, f));
                std::fclose(f);
            }
        }
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    if (release_tag_from_answer(answer).empty() && !release.page_url.empty()) {
        platform::RunOptions options;
        options.deadline_ms = 20000;
        options.capture_first_line = true;
        options.quiet = true;
        const platform::RunResult run =
            platform::run_process({"curl", "-fsSIL", "--proto", "=https,http", "--connect-timeout",
                                   "5", "--max-time", "15", "-A", "corvane-codegen", "-o",
                                   "/dev/null", "-w", "%{url_effective}", release.page_url},
                                  options);
        answer = run.started && run.exit_code == 0 ? run.first_line : std::string();
    }
    const std::string tag = release_tag_from_answer(answer);
    if (tag.empty()) return 0;
    std::snprintf(latest, latest_size, "%s", tag.c_str());
    if (current == nullptr || current[0] == '\0') return 0;
    return compare_pack_versions(current, tag) < 0 ? 1 : 0;
}
