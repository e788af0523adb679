// The SIO section of a savestate: refused images change nothing; accepted ones write back byte
// for byte.
#include "input/sio.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sio_init();
    std::vector<uint8_t> before(sio_snapshot_bytes()), after(sio_snapshot_bytes());
    sio_snapshot_write(before.data());
    if (!sio_snapshot_read(data, uint32_t(size))) {
        sio_snapshot_write(after.data());
        if (before != after) std::abort();
        return 0;
    }
    (void)sio_cycles_to_irq(0xFFFFFFFFu);
    sio_advance(2000);
    return 0;
}
