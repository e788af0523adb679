// Cue sheets: the sheet parser, then the disc reader mounting the sheet over two small track files
// that sit beside it, so FILE lines can name real files.
#include "fuzz/fuzz_input.h"
#include "media/disc/cue_sheet.h"
#include "media/disc/iso_reader.h"

#include <algorithm>
#include <vector>

namespace {

void make_track_files() {
    static bool made = false;
    if (made) return;
    std::vector<uint8_t> sectors(8 * PS1::kRawSectorBytes);
    for (size_t i = 0; i < sectors.size(); ++i)
        sectors[i] = uint8_t(i * 7 + (i >> 11));
    fuzz_write_file("track01.bin", sectors.data(), sectors.size());
    fuzz_write_file("track02.bin", sectors.data(), 3 * PS1::kRawSectorBytes);
    made = true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    make_track_files();
    const auto path = fuzz_write_file("disc.cue", data, size);
    const CorvaneV4::CueSheet sheet = CorvaneV4::parse_cue_sheet(path);
    (void)sheet.usable();
    (void)sheet.data_file_index();

    PS1::ISOReader reader;
    if (!reader.Open(path.string())) return 0;
    uint8_t sector[PS1::kRawSectorBytes];
    const uint32_t count = std::min<uint32_t>(reader.GetSectorCount(), 16);
    for (uint32_t lba = 0; lba < count; ++lba)
        (void)reader.ReadRawSector(lba, sector);
    for (int track = 0; track <= reader.TrackCount() + 1; ++track) {
        (void)reader.TrackStartLBA(track);
        (void)reader.TrackPregapLBA(track);
        (void)reader.TrackIsAudio(track);
    }
    return 0;
}
