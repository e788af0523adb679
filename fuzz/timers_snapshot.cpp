// The root-counter section of a savestate: refused images change nothing; accepted ones write back
// byte for byte and the counters run on from them.
#include "core/timers.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    timers_init();
    std::vector<uint8_t> before(timers_snapshot_bytes()), after(timers_snapshot_bytes());
    timers_snapshot_write(before.data());
    if (!timers_snapshot_read(data, size)) {
        timers_snapshot_write(after.data());
        if (before != after) std::abort();
        return 0;
    }
    timers_snapshot_write(after.data());
    if (after.size() != size || std::memcmp(after.data(), data, size) != 0) std::abort();
    (void)timers_cycles_to_irq(0xFFFFFFFFu);
    timers_advance(4096);
    return 0;
}
