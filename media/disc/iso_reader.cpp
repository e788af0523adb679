#include "media/disc/iso_reader.h"

#include "media/disc/chd_image.h"
#include "media/disc/cue_sheet.h"

#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace PS1 {
namespace {

constexpr uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// Offset of the user data in a raw sector: behind sync, header and the Mode 2 subheader.
constexpr uint32_t kRawUserDataOffset = 24;

// 2,352-byte sectors when the size says so. A size that fits both geometries (a multiple of
// 147 cooked sectors) is raw only when it begins with a sector sync; a cooked image never does.
bool segment_is_raw(std::ifstream& stream, uint64_t size) {
    if (size % kRawSectorBytes != 0) return false;
    if (size % kUserDataBytes != 0) return true;
    char head[sizeof kSync] = {};
    stream.seekg(0);
    stream.read(head, sizeof head);
    const bool synced =
        stream.gcount() == sizeof head && std::memcmp(head, kSync, sizeof kSync) == 0;
    stream.clear();
    return synced;
}

// One seek and one read; the stream's error state never outlives the call.
bool read_at(std::ifstream& stream, uint64_t offset, uint8_t* out, uint32_t bytes) {
    stream.clear();
    stream.seekg(static_cast<std::streamoff>(offset));
    if (!stream) {
        stream.clear();
        return false;
    }
    stream.read(reinterpret_cast<char*>(out), bytes);
    const bool whole = stream.gcount() == static_cast<std::streamsize>(bytes);
    stream.clear();
    return whole;
}

} // namespace

ISOReader::ISOReader() = default;

ISOReader::~ISOReader() {
    Close();
}

void ISOReader::Close() {
    chd.reset();
    for (BinSegment& s : segments)
        s.stream.close();
    segments.clear();
    tracks.clear();
    volume_id.clear();
    bin_path.clear();
    root_lba = 0;
    root_size = 0;
    is_open = false;
}

bool ISOReader::OpenSegments(const std::vector<std::string>& files) {
    uint64_t next_lba = 0;
    for (const std::string& file : files) {
        BinSegment seg;
        seg.path = file;
        std::error_code ec;
        if (fs::is_directory(file, ec)) return false;
        seg.stream.open(file, std::ios::binary);
        if (!seg.stream) return false;
        seg.stream.seekg(0, std::ios::end);
        const std::streamoff end = seg.stream.tellg();
        if (end <= 0) return false;
        const uint64_t size = static_cast<uint64_t>(end);
        seg.raw = segment_is_raw(seg.stream, size);
        const uint64_t count = size / (seg.raw ? kRawSectorBytes : kUserDataBytes);
        if (next_lba + count > UINT32_MAX) return false; // beyond what an LBA can address
        seg.first_lba = static_cast<uint32_t>(next_lba);
        seg.sector_count = static_cast<uint32_t>(count);
        next_lba += count;
        segments.push_back(std::move(seg));
    }
    return !segments.empty();
}

bool ISOReader::Open(const std::string& path) {
    Close();
    std::error_code ec;
    if (!fs::exists(path, ec)) return false;

    if (CorvaneV4::path_has_extension_ci(path, ".chd")) {
        if (!chd_image_open(path, chd, tracks)) {
            Close();
            return false;
        }
        bin_path = path;
    } else {
        std::vector<std::string> files;
        CorvaneV4::CueSheet sheet;
        if (CorvaneV4::path_has_extension_ci(path, ".cue")) {
            sheet = CorvaneV4::parse_cue_sheet(path);
            if (!sheet.ok || sheet.files.empty() || sheet.has_non_binary_file()) return false;
            for (const CorvaneV4::CueFileRef& f : sheet.files)
                files.push_back(f.resolved.string());
        } else {
            files.push_back(path);
        }
        if (!OpenSegments(files)) {
            Close();
            return false;
        }
        for (const CorvaneV4::CueTrackRef& t : sheet.tracks) {
            const uint32_t base = segments[t.file_index].first_lba;
            CDTrack track;
            track.number = t.number;
            track.is_audio = t.is_audio;
            track.start_lba = base + static_cast<uint32_t>(t.index01);
            track.pregap_lba = base + static_cast<uint32_t>(t.has_index00 ? t.index00 : t.index01);
            tracks.push_back(track);
        }
        if (tracks.empty()) tracks.push_back(CDTrack{1, false, 0, 0});
        bin_path = segments.front().path;
    }

    is_open = true;
    if (!ParseVolumeDescriptor()) {
        volume_id.clear();
        root_lba = 0;
        root_size = 0;
    }
    return true;
}

bool ISOReader::ParseVolumeDescriptor() {
    uint8_t pvd[kUserDataBytes];
    if (!ReadSector(16, pvd)) return false;
    if (pvd[0] != 1 || std::memcmp(pvd + 1, "CD001", 5) != 0) return false;
    volume_id.clear();
    for (int i = 0; i < 32; ++i) {
        const char c = static_cast<char>(pvd[40 + i]);
        if (c != '\0' && c != ' ') volume_id.push_back(c);
    }
    root_lba = Read733(pvd + 158);
    root_size = Read733(pvd + 166);
    return true;
}

uint32_t ISOReader::GetSectorCount() const {
    if (!is_open) return 0;
    if (chd) return chd->total_frames;
    if (segments.empty()) return 0;
    return segments.back().first_lba + segments.back().sector_count;
}

BinSegment* ISOReader::SegmentForLBA(uint32_t lba) {
    for (BinSegment& s : segments)
        if (lba >= s.first_lba && lba - s.first_lba < s.sector_count) return &s;
    return nullptr;
}

bool ISOReader::ReadSector(uint32_t lba, uint8_t* out) {
    if (!out || !is_open) return false;
    if (chd) {
        uint8_t raw[kRawSectorBytes];
        CHDTrackMode mode = CHDTrackMode::Mode2Raw;
        if (!read_chd_raw(*chd, lba, raw, &mode)) return false;
        const bool mode1 = mode == CHDTrackMode::Mode1 || mode == CHDTrackMode::Mode1Raw;
        std::memcpy(out, raw + (mode1 ? 16 : kRawUserDataOffset), kUserDataBytes);
        return true;
    }
    BinSegment* seg = SegmentForLBA(lba);
    if (!seg) return false;
    const uint64_t index = lba - seg->first_lba;
    const uint64_t offset =
        seg->raw ? index * kRawSectorBytes + kRawUserDataOffset : index * kUserDataBytes;
    return read_at(seg->stream, offset, out, kUserDataBytes);
}

bool ISOReader::ReadRawSector(uint32_t lba, uint8_t* out) {
    if (!out || !is_open) return false;
    if (chd) return read_chd_raw(*chd, lba, out, nullptr);
    BinSegment* seg = SegmentForLBA(lba);
    if (!seg || !seg->raw) return false;
    return read_at(seg->stream, uint64_t(lba - seg->first_lba) * kRawSectorBytes, out,
                   kRawSectorBytes);
}

const CDTrack* ISOReader::FindTrack(int number) const {
    for (const CDTrack& t : tracks)
        if (t.number == number) return &t;
    return nullptr;
}

uint32_t ISOReader::TrackStartLBA(int track) const {
    const CDTrack* t = FindTrack(track);
    return t ? t->start_lba : 0;
}

uint32_t ISOReader::TrackPregapLBA(int track) const {
    const CDTrack* t = FindTrack(track);
    return t ? t->pregap_lba : 0;
}

bool ISOReader::TrackIsAudio(int track) const {
    const CDTrack* t = FindTrack(track);
    return t && t->is_audio;
}

} // namespace PS1
