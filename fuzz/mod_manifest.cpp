// Mod manifests: any text either reads into a package or is refused with a message.
#include "fuzz/fuzz_input.h"
#include "mods/mod_package_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto path = fuzz_write_file("mod.toml", data, size);
    CorvaneV4::ModPackage package;
    std::string error;
    (void)CorvaneV4::ModPackageManager::read_manifest(path, package, &error);
    return 0;
}
