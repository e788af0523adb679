// The player's settings file: any text loads, with bad keys dropped or the whole file refused.
#include "config/user_settings.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)CorvaneV4::load_user_settings(fuzz_write_file("settings.toml", data, size));
    return 0;
}
