// The SIO section of a savestate: refused images change nothing; accepted ones write back byte
// for byte.
#include "input/sio.h"
#include "fuzz/snapshot_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sio_init();
    if (!fuzz_snapshot_section(
            data, size, [] { return size_t(sio_snapshot_bytes()); },
            [](uint8_t* out) { sio_snapshot_write(out); },
            [](const uint8_t* in, size_t n) { return sio_snapshot_read(in, uint32_t(n)) != 0; },
            false))
        return 0;
    (void)sio_cycles_to_irq(0xFFFFFFFFu);
    sio_advance(2000);
    return 0;
}
