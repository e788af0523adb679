#pragma once
// What a disc image is before the game runs: mountable or not, its ISO 9660 volume, boot serial
// and region, CRC-32, and the SHA-256 fingerprint of its table of contents (TOC).
#include <cstdint>
#include <string>

namespace PS1 {
class ISOReader;
}

namespace CorvaneV4 {

struct DiscPathResolution;

struct DiscIdentity {
    bool opened = false; // the CHD, or the image's data file, could be opened
    bool iso_header_found = false;
    std::string volume_id;
    std::string serial; // "SLUS-01234" form, empty when none was found
    std::string region; // "NTSC-U", "PAL", "NTSC-J" or empty
    bool expected_serial_given = false;
    bool serial_matched = false;
    bool crc_computed = false;
    uint32_t image_crc32 = 0;
    bool crc_check_requested = false;
    bool crc_matched = false;
    bool via_cue = false;
    bool cue_fallback = false;
    bool cue_found = false;
    bool toc_ok = false;        // mounted with the disc reader for the TOC
    bool image_damaged = false; // the image exists but is truncated, too short or corrupt
    bool image_packed = false;  // an archive or a compressed image, to be unpacked first
    int32_t track_count = 0;
    uint32_t leadout_lba = 0;
    std::string toc_sha256; // 64 lower-case hex digits, empty when the TOC was not read
    bool netplay_ok = true;
    std::string netplay_message;
    std::string message; // the last problem met, empty when none
};

// What netplay requires of the dump.
struct NetplayDiscExpect {
    bool require_full_cue = false;
    int32_t track_count = 0; // 0 or below: any
    bool check_leadout = false;
    uint32_t leadout_lba = 0;
    std::string toc_sha256; // empty: any
};

// Never fails; every problem is reported in the result. The CRC pass reads the whole image and
// runs only when `compute_crc` is set.
DiscIdentity identify_disc(const std::string& path, const std::string& expected_serial,
                           uint32_t expected_crc, bool check_crc, bool compute_crc,
                           const NetplayDiscExpect* expect);

// The same for an image `reader` already opened (or refused) at `where.mount_path`: a caller
// that goes on reading the image identifies it without opening it again.
DiscIdentity identify_open_disc(const DiscPathResolution& where, PS1::ISOReader& reader,
                                const std::string& expected_serial, uint32_t expected_crc,
                                bool check_crc, bool compute_crc, const NetplayDiscExpect* expect);

// "NTSC-U", "PAL" or "NTSC-J" by a serial's prefix ("SLUS-01234"); empty for any other.
std::string disc_region_from_serial(const std::string& serial);

void apply_netplay_disc_expect(DiscIdentity& identity, const NetplayDiscExpect& expect);

// The canonical TOC text of an open reader, the input of the fingerprint.
std::string disc_toc_text(const PS1::ISOReader& reader);

} // namespace CorvaneV4
