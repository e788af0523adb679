#include "media/disc/iso_flat.h"

#include <cstdio>
#include <string>

#include "media/disc/iso_reader.h"

#include <new>

namespace {

IsoSectorPatch s_sector_patch = nullptr;

void patch_sector(uint32_t lba, int whole_sector, uint8_t* out, int size) {
    if (s_sector_patch) s_sector_patch(lba, whole_sector, out, size);
}

} // namespace

extern "C" {

void iso_set_sector_patch(IsoSectorPatch patch) {
    s_sector_patch = patch;
}

IsoReaderHandle* iso_open(const char* path) {
    if (!path) return nullptr;
    auto* reader = new (std::nothrow) PS1::ISOReader();
    if (!reader) return nullptr;
    if (!reader->Open(path)) {
        delete reader;
        return nullptr;
    }
    return reader;
}

void iso_close(IsoReaderHandle* reader) {
    delete reader; // the destructor closes it
}

int iso_read_sector(IsoReaderHandle* reader, uint32_t lba, uint8_t* out, int len) {
    // A short destination is refused like the raw read's, never overrun.
    if (!reader || len < static_cast<int>(PS1::kUserDataBytes)) return 0;
    if (!reader->ReadSector(lba, out)) return 0;
    patch_sector(lba, 0, out, PS1::kUserDataBytes);
    return 1;
}

int iso_read_raw_sector(IsoReaderHandle* reader, uint32_t lba, uint8_t* out, int len) {
    if (!reader || len < static_cast<int>(PS1::kRawSectorBytes)) return 0;
    if (!reader->ReadRawSector(lba, out)) return 0;
    patch_sector(lba, 1, out, PS1::kRawSectorBytes);
    return 1;
}

uint32_t iso_sector_count(IsoReaderHandle* reader) {
    return reader ? reader->GetSectorCount() : 0;
}

int iso_damaged_hunk(IsoReaderHandle* reader, char* out, int size) {
    if (!out || size <= 0) return 0;
    const std::string hunk = reader ? reader->DamagedHunk() : std::string();
    std::snprintf(out, size_t(size), "%s", hunk.c_str());
    return hunk.empty() ? 0 : 1;
}

// A drive without a reader still reports one (data) track.
int iso_track_count(IsoReaderHandle* reader) {
    return reader ? reader->TrackCount() : 1;
}

uint32_t iso_track_start_lba(IsoReaderHandle* reader, int track) {
    return reader ? reader->TrackStartLBA(track) : 0;
}

uint32_t iso_track_pregap_lba(IsoReaderHandle* reader, int track) {
    return reader ? reader->TrackPregapLBA(track) : 0;
}

int iso_track_is_audio(IsoReaderHandle* reader, int track) {
    return reader && reader->TrackIsAudio(track) ? 1 : 0;
}

} // extern "C"
