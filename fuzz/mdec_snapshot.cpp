// The MDEC section of a savestate: refused images change nothing; accepted ones leave a decoder
// that can write its own image and hands out what it holds.
#include "fuzz/snapshot_check.h"
#include "media/mdec.h"
#include "media/mdec_ports.h"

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
    // An image need not be canonical (a longer blob is accepted), so only refusals are exact.
    if (!fuzz_snapshot_section(
            data, size, [] { return size_t(mdec_snapshot_bytes()); },
            [](uint8_t* out) { mdec_snapshot_write(out); },
            [](const uint8_t* in, size_t n) { return mdec_snapshot_read(in, uint32_t(n)) != 0; },
            false))
        return 0;
    // The guest's next look: the status, then its output words until the decoder is empty.
    for (int i = 0; i < 2048; ++i) {
        (void)mdec_read(0x1F801824);
        (void)mdec_read(0x1F801820);
    }
    return 0;
}
