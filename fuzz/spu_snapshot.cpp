// The SPU section of a savestate: refused images change nothing; accepted ones leave a unit that
// can write its own image and goes on making sound from it.
#include "fuzz/snapshot_check.h"
#include "media/spu.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Power-on once; every later input starts from that state restored through the reader.
    static std::vector<uint8_t> power_on;
    if (power_on.empty()) {
        spu_init();
        power_on.resize(size_t(spu_snapshot_bytes()));
        spu_snapshot_write(power_on.data());
    }
    if (!spu_snapshot_read(power_on.data(), int(power_on.size()))) std::abort();
    if (size > size_t(1) << 30) return 0;
    if (!fuzz_snapshot_section(
            data, size, [] { return size_t(spu_snapshot_bytes()); },
            [](uint8_t* out) { spu_snapshot_write(out); },
            [](const uint8_t* in, size_t n) { return spu_snapshot_read(in, int(n)) != 0; }, false))
        return 0;
    // Voices, envelopes, reverb and the CD input run on for a few hundred samples.
    int16_t out[2 * 256];
    for (int i = 0; i < 4; ++i)
        spu_render(out, 256);
    return 0;
}
