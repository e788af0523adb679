// The root-counter section of a savestate: refused images change nothing; accepted ones write back
// byte for byte and the counters run on from them.
#include "core/timers.h"
#include "fuzz/device_run.h"
#include "fuzz/snapshot_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_clock_at_boot();
    timers_init();
    if (!fuzz_snapshot_section(
            data, size, [] { return size_t(timers_snapshot_bytes()); },
            [](uint8_t* out) { timers_snapshot_write(out); },
            [](const uint8_t* in, size_t n) { return timers_snapshot_read(in, n) != 0; }))
        return 0;
    (void)timers_cycles_to_irq(0xFFFFFFFFu);
    fuzz_run_devices();
    return 0;
}
