// Single-file disc images and their ISO 9660 volume: the first byte picks a 2,048-byte (.iso) or
// a 2,352-byte (.bin) image, the rest is the image; then every lookup a boot or a tool makes.
#include "fuzz/fuzz_input.h"
#include "media/disc/iso_reader.h"

#include <algorithm>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool raw = data[0] & 1;
    const auto path = fuzz_write_file(raw ? "disc.bin" : "disc.iso", data + 1, size - 1);
    PS1::ISOReader reader;
    if (!reader.Open(path.string())) return 0;
    uint8_t sector[PS1::kRawSectorBytes];
    (void)reader.ReadSector(0, sector);
    (void)reader.ReadRawSector(reader.GetSectorCount(), sector);
    if (!reader.ParseVolumeDescriptor()) return 0;
    (void)reader.GetVolumeID();
    for (const PS1::ISOFileEntry& entry : reader.ListFiles("")) {
        if (entry.is_directory) (void)reader.ListFiles(entry.name);
    }
    PS1::ISOFileEntry entry;
    (void)reader.FindFile("SYSTEM.CNF", entry);
    (void)reader.FindFile("DATA/FILE.BIN", entry);
    std::vector<uint8_t> buffer(64 * 1024);
    (void)reader.ReadFile("SYSTEM.CNF", buffer.data(), buffer.size());
    (void)reader.GetFileSize("PSX.EXE");
    // A directory record on its own, as the lookups read them.
    if (size > 1 && size - 1 >= size_t(data[1])) {
        PS1::ISOFileEntry record;
        (void)PS1::ISOReader::ParseDirectoryRecord(data + 1, record);
    }
    return 0;
}
