// The DMA section of a savestate: refused images change nothing; accepted ones write back byte
// for byte and the controller runs on from them.
#include "core/dma.h"
#include "fuzz/device_run.h"
#include "fuzz/snapshot_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_clock_at_boot();
    dma_init();
    if (!fuzz_snapshot_section(
            data, size, [] { return size_t(dma_snapshot_bytes()); },
            [](uint8_t* out) { dma_snapshot_write(out); },
            [](const uint8_t* in, size_t n) { return dma_snapshot_read(in, uint32_t(n)) != 0; }))
        return 0;
    (void)dma_cycles_to_internal_event();
    (void)dma_cycles_to_irq(0xFFFFFFFFu);
    fuzz_run_devices();
    return 0;
}
