// What a disc image is before the game runs: volume, boot serial and region from SYSTEM.CNF,
// CRC and TOC fingerprint, and the netplay expectations over them.
#include "fuzz/fuzz_input.h"
#include "media/disc/disc_identity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte picks the name: 2,048-byte (.iso) or 2,352-byte (.bin) sectors.
    const auto path = fuzz_write_file(data[0] & 1 ? "disc.bin" : "disc.iso", data + 1, size - 1);
    CorvaneV4::NetplayDiscExpect expect;
    expect.require_full_cue = false;
    expect.track_count = 1;
    expect.check_leadout = true;
    expect.leadout_lba = 200;
    const CorvaneV4::DiscIdentity id =
        CorvaneV4::identify_disc(path.string(), "SLUS-01234", 0x12345678u, true, true, &expect);
    (void)id;
    return 0;
}
