// BIOS profiles: any text either loads or is refused with an exception.
#include "config/bios_config.h"
#include "fuzz/fuzz_input.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto path = fuzz_write_file("bios.toml", data, size);
    try {
        (void)CorvaneV4::load_bios_config(path);
    } catch (const std::exception&) {
    }
    return 0;
}
