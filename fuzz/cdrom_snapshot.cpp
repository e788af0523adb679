// The CD-ROM section of a savestate: refused images change nothing; accepted ones leave a drive
// that runs on through its pending answers, read stream and CD audio.
#include "fuzz/device_run.h"
#include "fuzz/snapshot_check.h"
#include "media/cdrom.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_clock_at_boot();
    cdrom_init(nullptr);
    // Not canonical: the writer leaves the frame counter and the reserved bytes out.
    if (!fuzz_snapshot_section(
            data, size, [] { return size_t(cdrom_snapshot_bytes()); },
            [](uint8_t* out) { cdrom_snapshot_write(out); },
            [](const uint8_t* in, size_t n) { return cdrom_snapshot_read(in, uint32_t(n)) != 0; },
            false))
        return 0;
    fuzz_run_devices();
    return 0;
}
