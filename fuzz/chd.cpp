// CHD disc images: open, then read sectors spread over the disc (bounded, since a damaged track
// list may claim a huge disc) and the raw container calls.
#include "fuzz/fuzz_input.h"
#include "media/chd/chd.h"
#include "media/disc/iso_reader.h"

#include <algorithm>
#include <vector>

namespace {

// The container alone: every metadata entry and the first hunks.
void read_container(const char* path) {
    ChdFile* file = nullptr;
    if (chd_open(path, CHD_OPEN_READ, nullptr, &file) != CHDERR_NONE) return;
    const ChdHeader* header = chd_get_header(file);
    char text[256];
    for (uint32_t i = 0; i < 8; ++i) {
        uint32_t length = 0, tag = 0;
        uint8_t flags = 0;
        if (chd_get_metadata(file, 0, i, text, sizeof text, &length, &tag, &flags) != CHDERR_NONE)
            break;
    }
    std::vector<uint8_t> hunk(header->hunk_bytes);
    for (uint32_t h = 0; h < header->hunk_count && h < 8; ++h)
        (void)chd_read(file, h, hunk.data());
    chd_close(file);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto path = fuzz_write_file("disc.chd", data, size);
    read_container(path.c_str());
    PS1::ISOReader reader;
    if (!reader.Open(path.string())) return 0;
    uint8_t sector[PS1::kRawSectorBytes];
    const uint32_t count = reader.GetSectorCount();
    const uint32_t step = std::max<uint32_t>(1, count / 64);
    for (uint32_t lba = 0, n = 0; lba < count && n < 64; lba += step, ++n)
        (void)reader.ReadRawSector(lba, sector);
    if (count) (void)reader.ReadRawSector(count - 1, sector);
    (void)reader.ReadSector(16, sector);
    (void)reader.ParseVolumeDescriptor();
    return 0;
}
