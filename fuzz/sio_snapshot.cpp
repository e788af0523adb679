// The SIO section of a savestate: refused images change nothing; accepted ones leave a port that
// runs on through its pending shifts, acknowledges and countdown interrupt.
#include "fuzz/device_run.h"
#include "fuzz/snapshot_check.h"
#include "input/sio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_clock_at_boot();
    sio_init();
    if (!fuzz_snapshot_section(
            data, size, [] { return size_t(sio_snapshot_bytes()); },
            [](uint8_t* out) { sio_snapshot_write(out); },
            [](const uint8_t* in, size_t n) { return sio_snapshot_read(in, uint32_t(n)) != 0; },
            false))
        return 0;
    (void)sio_cycles_to_irq(0xFFFFFFFFu);
    fuzz_run_devices();
    for (int i = 0; i < 64; ++i) // the countdown interrupt counts register reads
        (void)sio_read(SIO_BASE + 4);
    return 0;
}
