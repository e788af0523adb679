#include "media/disc/disc_identity.h"

#include "core/util/crc32.h"
#include "core/util/sha256.h"
#include "media/disc/cue_sheet.h"
#include "media/disc/disc_path_resolution.h"
#include "media/disc/host_files.h"
#include "media/disc/iso_reader.h"
#include "platform/regular_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace CorvaneV4 {
namespace {

constexpr uint64_t kScanBytes = 16u << 20;
constexpr uint32_t kScanSectors = kScanBytes / PS1::kUserDataBytes;
constexpr uint64_t kCrcBlockBytes = 1u << 20;
// Sector 16 (the primary volume descriptor) of a raw and of a 2,048-byte-sector image.
constexpr uint64_t kRawDescriptorOffset = 16 * 2352 + 24;
constexpr uint64_t kCookedDescriptorOffset = 16 * 2048;

bool is_descriptor(const uint8_t* d) {
    return d[0] == 1 && std::memcmp(d + 1, "CD001", 5) == 0 && d[6] == 1;
}

std::string descriptor_volume_id(const uint8_t* d) {
    std::string id(reinterpret_cast<const char*>(d + 40), 32);
    while (!id.empty() && (id.back() == ' ' || id.back() == '\t'))
        id.pop_back();
    return id;
}

bool is_alpha(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The scanned start of an image: a buffer of its own, or the file mapped.
struct Bytes {
    const uint8_t* bytes = nullptr;
    size_t length = 0;
    const uint8_t* data() const { return bytes; }
    size_t size() const { return length; }
    const uint8_t* begin() const { return bytes; }
    const uint8_t* end() const { return bytes + length; }
    uint8_t operator[](size_t i) const { return bytes[i]; }
};

// The serial of the first "cdrom:" boot path whose file name reads as 4 letters and 5 digits
// (SLUS_012.34;1 gives SLUS-01234).
std::string scan_boot_serial(const Bytes& buf) {
    static const char kTag[] = "CDROM:";
    // The tag's colon is found with memchr and the five letters before it compared after: the
    // same tags in the same order as comparing at every byte, at a fraction of the cost over the
    // 16 MiB scanned.
    if (buf.size() < 7) return "";
    const uint8_t* const begin = buf.data();
    const uint8_t* const last_colon = begin + buf.size() - 2; // p + 6 < size, colon at p + 5
    for (const uint8_t* colon = begin + 5; colon <= last_colon; ++colon) {
        colon = static_cast<const uint8_t*>(
            std::memchr(colon, ':', static_cast<size_t>(last_colon - colon) + 1));
        if (!colon) break;
        const size_t p = static_cast<size_t>(colon - begin) - 5;
        bool hit = true;
        for (size_t i = 0; i < 5 && hit; ++i)
            hit = static_cast<char>(std::toupper(buf[p + i])) == kTag[i];
        if (!hit) continue;
        size_t q = p + 6;
        while (q < buf.size() && (buf[q] == '/' || buf[q] == '\\'))
            ++q;
        std::string path;
        for (; q < buf.size() && path.size() < 33; ++q) {
            const char c = static_cast<char>(buf[q]);
            if (c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';') break;
            path.push_back(c);
        }
        const size_t slash = path.find_last_of("/\\");
        if (slash != std::string::npos) path.erase(0, slash + 1);
        std::string id;
        for (char c : path)
            if (is_alpha(c) || is_digit(c)) id.push_back(static_cast<char>(std::toupper(c)));
        if (id.size() >= 9 && std::all_of(id.begin(), id.begin() + 4, is_alpha) &&
            std::all_of(id.begin() + 4, id.begin() + 9, is_digit))
            return id.substr(0, 4) + "-" + id.substr(4, 5);
    }
    return "";
}

std::string region_from_serial(const std::string& serial) {
    if (serial.size() < 4) return "";
    const std::string prefix = ascii_upper(serial.substr(0, 4));
    for (const char* p : {"SCUS", "SLUS", "LSP9"})
        if (prefix == p) return "NTSC-U";
    for (const char* p : {"SCES", "SLES", "SCED", "SLED"})
        if (prefix == p) return "PAL";
    for (const char* p : {"SCPS", "SLPS", "SLPM", "SCPM", "ESPM"})
        if (prefix == p) return "NTSC-J";
    return "";
}

bool buffer_contains(const Bytes& buf, const std::string& text) {
    if (text.empty() || text.size() > buf.size()) return false;
    return std::search(buf.begin(), buf.end(), text.begin(), text.end()) != buf.end();
}

// The expected serial is found as written (SLUS-01234), as its boot file name (SLUS_012.34),
// or as the serial the scan found.
bool serial_matches(const Bytes& buf, const std::string& expected, const std::string& found) {
    const std::string e = ascii_upper(expected);
    std::string a = e;
    if (e.size() == 10 && e[4] == '-')
        a = e.substr(0, 4) + "_" + e.substr(5, 3) + "." + e.substr(8, 2);
    return buffer_contains(buf, e) || buffer_contains(buf, a) || (!found.empty() && found == e);
}

// Serial, serial match and region from the scanned start of the image; `scan` is null when
// the scan failed, which leaves `failure` as the message.
void take_serial(DiscIdentity& id, const Bytes* scan, const char* failure,
                 const std::string& expected_serial) {
    if (!scan) {
        id.message = failure;
    } else {
        id.serial = scan_boot_serial(*scan);
        if (id.expected_serial_given)
            id.serial_matched = serial_matches(*scan, expected_serial, id.serial);
    }
    id.region = region_from_serial(id.serial.empty() ? expected_serial : id.serial);
}

std::string hex_lower(const uint8_t* bytes, size_t n) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 15]);
    }
    return out;
}

void read_toc(DiscIdentity& id, const PS1::ISOReader& reader) {
    if (!reader.IsOpen()) {
        id.message = "Could not mount the disc image for TOC inspection (missing track FILE or "
                     "unreadable cue).";
        if (reader.ImageDamaged()) {
            id.image_damaged = true;
            id.message = "The disc image is damaged: " + reader.GetLastError();
        } else if (reader.ImagePacked()) {
            id.image_packed = true;
            id.message = reader.GetLastError();
        }
        return;
    }
    id.toc_ok = true;
    id.track_count = std::max(1, reader.TrackCount());
    id.leadout_lba = reader.GetSectorCount();
    const std::string toc = disc_toc_text(reader);
    uint8_t digest[32];
    psx_sha256_compute(toc.data(), toc.size(), digest);
    id.toc_sha256 = hex_lower(digest, sizeof digest);
}

void identify_chd(DiscIdentity& id, PS1::ISOReader& reader, const std::string& expected_serial,
                  uint32_t expected_crc, bool check_crc, bool compute_crc) {
    if (!reader.IsOpen()) {
        const std::string& why = reader.GetLastError();
        id.message = "Could not open or decode the CHD disc image" +
                     (why.empty() ? std::string(".") : ": " + why + ".");
        return;
    }
    id.opened = true;
    uint8_t pvd[PS1::kUserDataBytes];
    const bool read = reader.ReadSector(16, pvd);
    // A hunk that does not decode is damage, not a disc without a file system.
    if (!read && !reader.DamagedHunk().empty()) {
        id.image_damaged = true;
        id.message = "The CHD data is damaged: " + reader.DamagedHunk() + ".";
        id.region = region_from_serial(expected_serial);
        return;
    }
    if (!read || !is_descriptor(pvd)) {
        id.message = "No ISO9660 CD001 header was found in the CHD data track.";
        id.region = region_from_serial(expected_serial);
        return;
    }
    id.iso_header_found = true;
    id.volume_id = descriptor_volume_id(pvd);

    const uint32_t sectors = std::min(reader.GetSectorCount(), kScanSectors);
    std::vector<uint8_t> buf(uint64_t(sectors) * PS1::kUserDataBytes);
    bool scanned = true;
    for (uint32_t i = 0; i < sectors && scanned; ++i)
        scanned = reader.ReadSector(i, buf.data() + uint64_t(i) * PS1::kUserDataBytes);
    const Bytes scan{buf.data(), buf.size()};
    take_serial(id, scanned ? &scan : nullptr,
                "The CHD header is present, but its data track could not be scanned.",
                expected_serial);

    if (!compute_crc) return;
    uint32_t crc = 0xFFFFFFFFu;
    uint8_t raw[PS1::kRawSectorBytes];
    for (uint32_t lba = 0; lba < reader.GetSectorCount(); ++lba) {
        if (!reader.ReadRawSector(lba, raw)) {
            id.crc_computed = false;
            id.message = "The CHD opened, but a raw sector could not be decoded.";
            return;
        }
        crc = crc32_update(crc, raw, sizeof raw);
    }
    id.image_crc32 = ~crc;
    id.crc_computed = true;
    if (check_crc) id.crc_matched = expected_crc == id.image_crc32;
}

// The file that holds the data track: the reader's own descriptor when it has the file open,
// else a stream of its own (an image the reader refused can still show its header).
class DataFile {
  public:
    bool open(const DiscPathResolution& res, const PS1::ISOReader& reader) {
        std::error_code ec;
        if (fs::is_directory(res.data_path, ec)) return false;
        fd_ = reader.FileDescriptor(res.data_path.string());
        if (fd_ >= 0) {
            const off_t end = ::lseek(fd_, 0, SEEK_END);
            size_ = end > 0 ? uint64_t(end) : 0;
            return true;
        }
        in_.open(res.data_path, std::ios::binary);
        if (!in_.is_open()) return false;
        in_.seekg(0, std::ios::end);
        const std::streamoff end = in_.tellg();
        size_ = end > 0 ? static_cast<uint64_t>(end) : 0;
        return true;
    }
    uint64_t size() const { return size_; }
    // Up to `n` bytes at `offset`; how many were read.
    uint64_t read(uint64_t offset, uint8_t* out, uint64_t n) {
        if (fd_ >= 0) {
            uint64_t got = 0;
            while (got < n) {
                const ssize_t r = ::pread(fd_, out + got, size_t(n - got), off_t(offset + got));
                if (r <= 0) break;
                got += uint64_t(r);
            }
            return got;
        }
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(offset));
        in_.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n));
        const std::streamsize got = in_.gcount();
        in_.clear();
        return got > 0 ? uint64_t(got) : 0;
    }
    // Exactly `n` bytes at `offset`; false on a short read.
    bool read_exact(uint64_t offset, uint8_t* out, uint64_t n) { return read(offset, out, n) == n; }
    // The first `n` bytes: a regular file the reader holds is mapped (no copy, and the pages come
    // from the file's cache); anything else is read into `buf`. False on a short read.
    bool start(uint64_t n, std::vector<uint8_t>& buf, Bytes& out) {
        struct stat st {};
        if (fd_ >= 0 && n > 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) &&
            uint64_t(st.st_size) >= n) {
            void* at = ::mmap(nullptr, size_t(n), PROT_READ, MAP_PRIVATE, fd_, 0);
            if (at != MAP_FAILED) {
                map_ = at;
                map_size_ = size_t(n);
                out = Bytes{static_cast<const uint8_t*>(at), size_t(n)};
                return true;
            }
        }
        buf.resize(size_t(n));
        out = Bytes{buf.data(), buf.size()};
        return read_exact(0, buf.data(), n);
    }
    DataFile() = default;
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;
    ~DataFile() {
        if (map_) ::munmap(map_, map_size_);
    }

  private:
    int fd_ = -1;
    std::ifstream in_;
    uint64_t size_ = 0;
    void* map_ = nullptr;
    size_t map_size_ = 0;
};

// Where the primary volume descriptor of a raw or a 2,048-byte-sector image would lie.
bool find_descriptor(DataFile& in, uint64_t size, uint8_t* pvd) {
    if (size >= kRawDescriptorOffset + PS1::kUserDataBytes &&
        in.read_exact(kRawDescriptorOffset, pvd, PS1::kUserDataBytes) && is_descriptor(pvd))
        return true;
    return size >= kCookedDescriptorOffset + PS1::kUserDataBytes &&
           in.read_exact(kCookedDescriptorOffset, pvd, PS1::kUserDataBytes) && is_descriptor(pvd);
}

void identify_data_file(DiscIdentity& id, const DiscPathResolution& res,
                        const PS1::ISOReader& reader, const std::string& expected_serial,
                        uint32_t expected_crc, bool check_crc, bool compute_crc,
                        const NetplayDiscExpect* expect) {
    DataFile in;
    if (!in.open(res, reader)) {
        id.message = !res.message.empty()
                         ? res.message
                         : "Could not open the disc image or its CUE-referenced BIN file.";
        if (expect)
            apply_netplay_disc_expect(id, *expect);
        else if (!id.toc_ok)
            id.netplay_ok = false;
        return;
    }
    id.opened = true;
    const uint64_t size = in.size();

    uint8_t pvd[PS1::kUserDataBytes];
    if (!find_descriptor(in, size, pvd)) {
        id.message = "No ISO9660 CD001 header was found at the standard PS1 disc locations.";
        id.region = region_from_serial(expected_serial);
        if (expect) apply_netplay_disc_expect(id, *expect);
        return;
    }
    id.iso_header_found = true;
    id.volume_id = descriptor_volume_id(pvd);

    std::vector<uint8_t> buf;
    Bytes scan;
    const bool scanned = in.start(std::min(size, kScanBytes), buf, scan);
    take_serial(id, scanned ? &scan : nullptr,
                "The ISO header is present, but the image could not be scanned.", expected_serial);

    if (compute_crc) {
        uint32_t crc = 0xFFFFFFFFu;
        std::vector<uint8_t> block(kCrcBlockBytes);
        uint64_t total = 0;
        for (;;) {
            const uint64_t got = in.read(total, block.data(), block.size());
            if (got == 0) break;
            crc = crc32_update(crc, block.data(), got);
            total += got;
        }
        // Only a CRC over every byte of the file is worth reporting.
        if (total == size) {
            id.image_crc32 = ~crc;
            id.crc_computed = true;
            if (check_crc) id.crc_matched = expected_crc == id.image_crc32;
        }
    }
    if (expect) apply_netplay_disc_expect(id, *expect);
}

} // namespace

std::string disc_toc_text(const PS1::ISOReader& reader) {
    const int count = std::max(1, reader.TrackCount());
    std::string text = "corvane-toc-v1\ntracks=" + std::to_string(count) +
                       "\nleadout=" + std::to_string(reader.GetSectorCount()) + "\n";
    for (int i = 1; i <= count; ++i) {
        text += "t=" + std::to_string(i) + ",a=" + (reader.TrackIsAudio(i) ? "1" : "0") +
                ",start=" + std::to_string(reader.TrackStartLBA(i)) +
                ",pregap=" + std::to_string(reader.TrackPregapLBA(i)) + "\n";
    }
    return text;
}

DiscIdentity identify_disc(const std::string& path, const std::string& expected_serial,
                           uint32_t expected_crc, bool check_crc, bool compute_crc,
                           const NetplayDiscExpect* expect) {
    const DiscPathResolution res = resolve_disc_path(path);
    PS1::ISOReader reader;
    reader.Open(res.mount_path.string());
    return identify_open_disc(res, reader, expected_serial, expected_crc, check_crc, compute_crc,
                              expect);
}

DiscIdentity identify_open_disc(const DiscPathResolution& res, PS1::ISOReader& reader,
                                const std::string& expected_serial, uint32_t expected_crc,
                                bool check_crc, bool compute_crc, const NetplayDiscExpect* expect) {
    DiscIdentity id;
    id.expected_serial_given = !expected_serial.empty();
    id.crc_check_requested = check_crc;
    id.via_cue = res.via_cue;
    id.cue_fallback = res.cue_fallback;
    id.cue_found = res.cue_found;

    read_toc(id, reader);

    // Reading a damaged or packed image's descriptor would misdescribe it.
    if (path_has_extension_ci(res.mount_path, ".chd"))
        identify_chd(id, reader, expected_serial, expected_crc, check_crc, compute_crc);
    else if (!id.image_damaged && !id.image_packed)
        identify_data_file(id, res, reader, expected_serial, expected_crc, check_crc, compute_crc,
                           expect);
    return id;
}

std::string disc_region_from_serial(const std::string& serial) {
    return region_from_serial(serial);
}

void apply_netplay_disc_expect(DiscIdentity& id, const NetplayDiscExpect& expect) {
    id.netplay_ok = true;
    id.netplay_message.clear();
    char text[160] = "";
    if (!id.toc_ok) {
        std::snprintf(text, sizeof text, "Disc TOC could not be opened for netplay.");
    } else if (expect.require_full_cue && (id.cue_fallback || !id.via_cue)) {
        std::snprintf(text, sizeof text,
                      "Netplay requires the full .cue (with all track files), not a bare .bin / "
                      "incomplete dump.");
    } else if (expect.track_count > 0 && expect.track_count != id.track_count) {
        std::snprintf(text, sizeof text,
                      "Disc has %d track(s); netplay requires %d (use the supported multi-track "
                      ".cue dump).",
                      id.track_count, expect.track_count);
    } else if (expect.check_leadout && expect.leadout_lba != id.leadout_lba) {
        std::snprintf(text, sizeof text, "Disc lead-out LBA %u != required %u.", id.leadout_lba,
                      expect.leadout_lba);
    } else if (!expect.toc_sha256.empty() && expect.toc_sha256 != id.toc_sha256) {
        std::snprintf(text, sizeof text,
                      "Disc TOC fingerprint does not match this build's required dump.");
    } else {
        return;
    }
    id.netplay_ok = false;
    id.netplay_message = text;
}

} // namespace CorvaneV4
