// corvane_mod_check [--dump] MANIFEST|PACKAGE_FOLDER: reads a mod package's manifest.toml the
// way the runtime does and prints "ok", or the message of the first rule it breaks (exit 1).
// With --dump a valid manifest is printed as JSON instead of "ok".
#include "mods/mod_package_dump.h"
#include "mods/mod_package_manager.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    const bool dump = argc == 3 && std::strcmp(argv[1], "--dump") == 0;
    if (argc != 2 && !dump) {
        std::fprintf(stderr, "usage: %s [--dump] MANIFEST|PACKAGE_FOLDER\n", argv[0]);
        return 2;
    }
    std::filesystem::path path = argv[argc - 1];
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) path /= "manifest.toml";
    CorvaneV4::ModPackage package;
    std::string error;
    if (!CorvaneV4::ModPackageManager::read_manifest(path, package, &error)) {
        std::printf("%s\n", error.c_str());
        return 1;
    }
    std::fputs(dump ? CorvaneV4::mod_package_json(package).c_str() : "ok\n", stdout);
    return 0;
}
