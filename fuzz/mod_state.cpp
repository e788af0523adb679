// The mod store's state file: any text either reads into selections or is refused.
#include "fuzz/fuzz_input.h"
#include "mods/mod_package_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The store reads root/state.toml; the scratch directory is the root.
    fuzz_write_file("state.toml", data, size);
    CorvaneV4::ModPackageManager store(fuzz_scratch_dir());
    std::string error;
    (void)store.load_state(&error);
    return 0;
}
