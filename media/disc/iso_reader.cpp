#include "media/disc/iso_reader.h"

#include "media/disc/chd_image.h"
#include "media/disc/cue_sheet.h"
#include "platform/regular_file.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace PS1 {
namespace {

constexpr uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// Offset of the user data in a raw sector: behind sync, header and the Mode 2 subheader.
constexpr uint32_t kRawUserDataOffset = 24;

// The first bytes of a file, as many as it holds up to `size`.
size_t read_head(int fd, char* head, size_t size) {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, head + got, size - got, static_cast<off_t>(got));
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    return got;
}

bool begins_with_sync(int fd) {
    char head[sizeof kSync] = {};
    return read_head(fd, head, sizeof head) == sizeof head &&
           std::memcmp(head, kSync, sizeof kSync) == 0;
}

// What a packed file is, told by its first bytes; null for anything else. Players keep disc
// images packed, and the sector arithmetic would only call such a file truncated.
const char* packed_kind(int fd) {
    static const struct {
        const char* magic;
        size_t size;
        const char* kind;
    } kKinds[] = {
        {"PK\x03\x04", 4, "ZIP archive"},   {"7z\xBC\xAF\x27\x1C", 6, "7-Zip archive"},
        {"Rar!\x1A\x07", 6, "RAR archive"}, {"\x1F\x8B", 2, "gzip file"},
        {"\xFD\x37zXZ\x00", 6, "xz file"},  {"BZh", 3, "bzip2 file"},
        {"ECM\x00", 4, "ECM-packed image"},
    };
    char head[8] = {};
    const size_t got = read_head(fd, head, sizeof head);
    for (const auto& k : kKinds)
        if (got >= k.size && std::memcmp(head, k.magic, k.size) == 0) return k.kind;
    return nullptr;
}

// The sector size of an image file: the one its cue sheet declares, else what its size and
// first bytes say. A size that fits both geometries (a multiple of 147 cooked sectors) is raw
// only when it begins with a sector sync; a cooked image never does. Returns 0 with `why` set
// when the file cannot be a whole number of sectors.
uint32_t segment_sector_bytes(int fd, const std::string& path, uint64_t size, uint32_t declared,
                              std::string& why) {
    auto fail = [&](const std::string& what) {
        why = path + ": " + what;
        return 0u;
    };
    const std::string bytes = std::to_string(size) + " bytes";
    if (size == 0) return fail("the image file is empty (0 bytes)");
    if (declared != 0) {
        if (size % declared == 0) return declared;
        return fail(bytes + " is not a whole number of the " + std::to_string(declared) +
                    "-byte sectors its cue sheet declares (the image looks truncated)");
    }
    if (size < kUserDataBytes)
        return fail(bytes + " is shorter than one 2048-byte sector (the image looks truncated)");
    const bool synced = begins_with_sync(fd);
    if (synced) {
        if (size % kRawSectorBytes == 0) return kRawSectorBytes;
        return fail(bytes + " is not a whole number of 2352-byte raw sectors (the raw image "
                            "looks truncated)");
    }
    if (size % kUserDataBytes == 0) return kUserDataBytes;
    if (size % kRawSectorBytes == 0) return kRawSectorBytes;
    return fail(bytes + " is neither a whole number of 2048-byte nor of 2352-byte sectors (the "
                        "image looks truncated)");
}

} // namespace

ISOReader::ISOReader() = default;

ISOReader::~ISOReader() {
    Close();
}

bool ISOReader::Fail(std::string message, bool image_damaged) {
    Close();
    last_error = std::move(message);
    damaged = image_damaged;
    return false;
}

void ISOReader::Close() {
    last_error.clear();
    damaged = false;
    packed = false;
    chd.reset();
    ahead.Forget();
    for (BinSegment& s : segments) {
        if (s.fd >= 0) ::close(s.fd);
        s.fd = -1;
    }
    segments.clear();
    tracks.clear();
    volume_id.clear();
    bin_path.clear();
    root_lba = 0;
    root_size = 0;
    is_open = false;
}

bool ISOReader::OpenSegments(const std::vector<std::string>& files,
                             const std::vector<uint32_t>& sector_bytes) {
    uint64_t next_lba = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string& file = files[i];
        BinSegment seg;
        seg.path = file;
        std::error_code ec;
        if (fs::is_directory(file, ec))
            return Fail(file + ": is a folder, not an image file", false);
        std::string not_regular;
        if (platform::regular_file_kind(file, &not_regular) == platform::FileKind::Other)
            return Fail(not_regular + ", not an image file", false);
        // One descriptor serves the probes below and every later sector read.
        seg.fd = platform::open_regular_for_read(file, &not_regular);
        if (seg.fd < 0) return Fail(file + ": the image file could not be opened", false);
        const int fd = seg.fd;
        segments.push_back(std::move(seg)); // Close() releases it on every failure below
        const off_t end = ::lseek(fd, 0, SEEK_END);
        if (end < 0) return Fail(file + ": the image file could not be read", false);
        const uint64_t size = static_cast<uint64_t>(end);
        if (sector_bytes[i] == 0)
            if (const char* kind = packed_kind(fd)) {
                Fail(file + ": is a " + kind +
                         ", not a disc image: unpack it and choose the image inside (.cue, "
                         ".bin, .iso or .chd)",
                     false);
                packed = true;
                return false;
            }
        std::string why;
        const uint32_t bytes = segment_sector_bytes(fd, file, size, sector_bytes[i], why);
        if (bytes == 0) return Fail(why, true);
        BinSegment& kept = segments.back();
        kept.raw = bytes == kRawSectorBytes;
        const uint64_t count = size / bytes;
        if (next_lba + count > UINT32_MAX) // beyond what an LBA can address
            return Fail(file + ": the image is larger than a disc can address", true);
        kept.first_lba = static_cast<uint32_t>(next_lba);
        kept.sector_count = static_cast<uint32_t>(count);
        next_lba += count;
    }
    return segments.empty() ? Fail("no image file to open", false) : true;
}

bool ISOReader::Open(const std::string& path) {
    Close();
    std::error_code ec;
    if (!fs::exists(path, ec)) return Fail(path + ": no such file", false);
    std::string not_regular;
    if (platform::regular_file_kind(path, &not_regular) == platform::FileKind::Other &&
        !fs::is_directory(path, ec))
        return Fail(not_regular + ", not a disc image", false);

    if (CorvaneV4::path_has_extension_ci(path, ".chd")) {
        std::string why;
        if (!chd_image_open(path, chd, tracks, why))
            return Fail(path + ": " + why, why != "the file could not be opened");
        bin_path = path;
    } else {
        std::vector<std::string> files;
        std::vector<uint32_t> sector_bytes;
        CorvaneV4::CueSheet sheet;
        if (CorvaneV4::path_has_extension_ci(path, ".cue")) {
            sheet = CorvaneV4::parse_cue_sheet(path);
            if (!sheet.ok) return Fail(path + ": the cue sheet could not be read", false);
            if (sheet.files.empty()) return Fail(path + ": the cue sheet names no FILE", false);
            if (sheet.has_non_binary_file())
                return Fail(path + ": the cue sheet names a FILE that is not BINARY", false);
            for (const CorvaneV4::CueFileRef& f : sheet.files) {
                files.push_back(f.resolved.string());
                // A file's sectors are sized by the first of its tracks that says.
                uint32_t bytes = 0;
                for (const CorvaneV4::CueTrackRef& t : sheet.tracks)
                    if (t.file_index == sector_bytes.size() && t.sector_bytes != 0) {
                        bytes = t.sector_bytes;
                        break;
                    }
                sector_bytes.push_back(bytes);
            }
        } else {
            files.push_back(path);
            sector_bytes.push_back(0);
        }
        if (!OpenSegments(files, sector_bytes)) return false;
        for (const CorvaneV4::CueTrackRef& t : sheet.tracks) {
            const BinSegment& seg = segments[t.file_index];
            const int32_t first = t.has_index00 ? std::min(t.index00, t.index01) : t.index01;
            const int32_t last = std::max(t.index00, t.index01);
            if (first < 0 || static_cast<uint32_t>(last) >= seg.sector_count)
                return Fail(path + ": track " + std::to_string(t.number) + " (line " +
                                std::to_string(t.line) + ") starts at sector " +
                                std::to_string(last) + ", beyond the end of " + seg.path + " (" +
                                std::to_string(seg.sector_count) + " sectors)",
                            true);
            CDTrack track;
            track.number = t.number;
            track.is_audio = t.is_audio;
            track.start_lba = seg.first_lba + static_cast<uint32_t>(t.index01);
            track.pregap_lba =
                seg.first_lba + static_cast<uint32_t>(t.has_index00 ? t.index00 : t.index01);
            tracks.push_back(track);
        }
        // Every track lies inside its file; what else contradicts the sheet is refused too.
        if (!sheet.problems.empty()) return Fail(path + ": " + sheet.problems.front(), true);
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

std::string ISOReader::DamagedHunk() const {
    if (!chd || chd->damaged_hunk < 0) return {};
    return "hunk " + std::to_string(chd->damaged_hunk) + " is damaged (" +
           chd_error_string(chd->damaged_error) + ")";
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

int ISOReader::FileDescriptor(const std::string& path) const {
    for (const BinSegment& s : segments)
        if (s.path == path) return s.fd;
    return -1;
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
    return ReadFromSegment(*seg, lba, seg->raw ? kRawUserDataOffset : 0, kUserDataBytes, out);
}

bool ISOReader::ReadRawSector(uint32_t lba, uint8_t* out) {
    if (!out || !is_open) return false;
    if (chd) return read_chd_raw(*chd, lba, out, nullptr);
    BinSegment* seg = SegmentForLBA(lba);
    if (!seg || !seg->raw) return false;
    return ReadFromSegment(*seg, lba, 0, kRawSectorBytes, out);
}

bool ISOReader::ReadFromSegment(const BinSegment& seg, uint32_t lba, uint32_t skip, uint32_t bytes,
                                uint8_t* out) {
    return ahead.Read(seg.fd, static_cast<uint32_t>(&seg - segments.data()), lba - seg.first_lba,
                      seg.sector_count, seg.raw ? kRawSectorBytes : kUserDataBytes, lba, skip,
                      bytes, out);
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
