// corvane_mod_check [--dump] MANIFEST|PACKAGE_FOLDER: reads a mod package's manifest.toml the
// way the runtime does and prints "ok", or the message of the first rule it breaks (exit 1).
// With --dump a valid manifest is printed as JSON instead of "ok".
//
// corvane_mod_check --plan MODS_ROOT GAME_ID EXE DISC: scans the store under MODS_ROOT, loads
// its state.toml and prints, as JSON, the plan the resolver makes for that game, main
// executable and disc image (files whose SHA-256 identify them; "-" for none). Exit 1 when the
// plan has errors.
#include "mods/mod_manifest_text.h"
#include "mods/mod_package_dump.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_resolution_dump.h"
#include "mods/mod_store_files.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace CorvaneV4;

bool file_sha256(const char* path, std::string& sha256) {
    sha256.clear();
    if (std::strcmp(path, "-") == 0) return true;
    std::vector<uint8_t> bytes;
    std::string error;
    if (!read_file(path, bytes, &error)) {
        std::printf("%s\n", error.c_str());
        return false;
    }
    sha256 = fingerprint_text(bytes.data(), bytes.size());
    return true;
}

int print_plan(char** argv) {
    ModPackageManager store(argv[2]);
    std::string error, exe_sha256, disc_sha256;
    if (!store.scan(&error) || !store.load_state(&error)) {
        std::printf("%s\n", error.c_str());
        return 1;
    }
    if (!file_sha256(argv[4], exe_sha256) || !file_sha256(argv[5], disc_sha256)) return 1;
    const ModResolution plan = store.resolve(argv[3], exe_sha256, disc_sha256);
    std::fputs(mod_resolution_json(plan).c_str(), stdout);
    return plan.ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "--plan") == 0) return print_plan(argv);
    const bool dump = argc == 3 && std::strcmp(argv[1], "--dump") == 0;
    if (argc != 2 && !dump) {
        std::fprintf(stderr,
                     "usage: %s [--dump] MANIFEST|PACKAGE_FOLDER\n"
                     "       %s --plan MODS_ROOT GAME_ID EXE|- DISC|-\n",
                     argv[0], argv[0]);
        return 2;
    }
    std::filesystem::path path = argv[argc - 1];
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) path /= "manifest.toml";
    ModPackage package;
    std::string error;
    if (!ModPackageManager::read_manifest(path, package, &error)) {
        std::printf("%s\n", error.c_str());
        return 1;
    }
    std::fputs(dump ? mod_package_json(package).c_str() : "ok\n", stdout);
    return 0;
}
