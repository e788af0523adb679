// The DMA section of a savestate: refused images change nothing; accepted ones write back byte
// for byte and the controller can run on from them.
#include "core/dma.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dma_init();
    std::vector<uint8_t> before(dma_snapshot_bytes()), after(dma_snapshot_bytes());
    dma_snapshot_write(before.data());
    if (!dma_snapshot_read(data, uint32_t(size))) {
        dma_snapshot_write(after.data());
        if (before != after) std::abort();
        return 0;
    }
    dma_snapshot_write(after.data());
    if (after.size() != size || std::memcmp(after.data(), data, size) != 0) std::abort();
    (void)dma_cycles_to_internal_event();
    (void)dma_cycles_to_irq(0xFFFFFFFFu);
    return 0;
}
