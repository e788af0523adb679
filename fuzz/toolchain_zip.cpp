// The toolchain archive's listing check, which must refuse unsafe paths and links before
// anything is extracted.
#include "fuzz/fuzz_input.h"
#include "setup/setup_host_internal.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto path = fuzz_write_file("toolchain.zip", data, size);
    std::string error;
    (void)toolchain_zip_listing_safe(path.string(), &error);
    return 0;
}
