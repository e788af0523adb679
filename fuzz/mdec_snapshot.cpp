// The MDEC section of a savestate: refused images change nothing; accepted ones leave a decoder
// that can write its own image.
#include "media/mdec.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Power-on once (it checks the decoder's kernels, which is slow); every later input starts
    // from that state restored through the reader itself.
    static std::vector<uint8_t> power_on;
    if (power_on.empty()) {
        mdec_init();
        power_on.resize(mdec_snapshot_bytes());
        mdec_snapshot_write(power_on.data());
    }
    if (!mdec_snapshot_read(power_on.data(), uint32_t(power_on.size()))) std::abort();
    std::vector<uint8_t> before(mdec_snapshot_bytes()), after(mdec_snapshot_bytes());
    mdec_snapshot_write(before.data());
    if (!mdec_snapshot_read(data, uint32_t(size))) {
        after.assign(mdec_snapshot_bytes(), 0);
        mdec_snapshot_write(after.data());
        if (before != after) std::abort();
        return 0;
    }
    after.assign(mdec_snapshot_bytes(), 0);
    mdec_snapshot_write(after.data());
    return 0;
}
