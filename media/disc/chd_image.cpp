#include "media/disc/chd_image.h"
#include "platform/byte_order.h"

#include "media/chd/cd_ecc.h"
#include "media/chd/chd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace PS1 {

namespace {

constexpr uint32_t kFrameBytes = CHD_CD_FRAME_BYTES;
constexpr uint32_t kLastTrack = 99;

struct ModeName {
    const char* type;
    CHDTrackMode mode;
};

constexpr ModeName kModes[] = {
    {"MODE1", CHDTrackMode::Mode1},
    {"MODE1_RAW", CHDTrackMode::Mode1Raw},
    {"MODE2", CHDTrackMode::Mode2},
    {"MODE2_FORM1", CHDTrackMode::Mode2Form1},
    {"MODE2_FORM2", CHDTrackMode::Mode2Form2},
    {"MODE2_FORM_MIX", CHDTrackMode::Mode2FormMix},
    {"MODE2_RAW", CHDTrackMode::Mode2Raw},
    {"AUDIO", CHDTrackMode::Audio},
};

bool mode_from_type(const char* type, CHDTrackMode& mode) {
    for (const ModeName& m : kModes)
        if (std::strcmp(type, m.type) == 0) {
            mode = m.mode;
            return true;
        }
    return false;
}

// One track's metadata, from 'CHT2' when present, else from 'CHTR' (which has no pregap).
struct TrackMetadata {
    int track = 0;
    char type[64] = {};
    int frames = 0;
    int pregap = 0;
    char pregap_type[64] = {};
};

enum class MetadataResult { Found, End, Failed };

MetadataResult read_track_metadata(ChdFile* file, uint32_t index, TrackMetadata& t) {
    char text[256] = {};
    char subtype[64], pregap_sub[64];
    int postgap = 0;
    uint32_t length = 0;
    if (chd_get_metadata(file, CHD_METADATA_TAG_CDROM_TRACK2, index, text, sizeof(text) - 1,
                         &length, nullptr, nullptr) == CHDERR_NONE) {
        const int n = std::sscanf(text,
                                  "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d PREGAP:%d "
                                  "PGTYPE:%63s PGSUB:%63s POSTGAP:%d",
                                  &t.track, t.type, subtype, &t.frames, &t.pregap, t.pregap_type,
                                  pregap_sub, &postgap);
        return n == 8 ? MetadataResult::Found : MetadataResult::Failed;
    }
    std::memset(text, 0, sizeof(text));
    const ChdError err = chd_get_metadata(file, CHD_METADATA_TAG_CDROM_TRACK, index, text,
                                          sizeof(text) - 1, &length, nullptr, nullptr);
    if (err == CHDERR_METADATA_NOT_FOUND) return MetadataResult::End;
    if (err != CHDERR_NONE) return MetadataResult::Failed;
    t.pregap = 0;
    return std::sscanf(text, "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d", &t.track, t.type, subtype,
                       &t.frames) == 4
               ? MetadataResult::Found
               : MetadataResult::Failed;
}

bool build_spans(CHDState& state, std::vector<CDTrack>& tracks) {
    uint64_t lba = 0;
    uint64_t frame = 0;
    for (uint32_t index = 0; index < kLastTrack;) {
        TrackMetadata t;
        const MetadataResult found = read_track_metadata(state.file, index, t);
        if (found == MetadataResult::End) break;
        if (found == MetadataResult::Failed || t.track != int(index) + 1 || t.frames < 1)
            return false;
        CHDTrackMode mode;
        if (!mode_from_type(t.type, mode)) return false;
        const auto frames = static_cast<uint64_t>(t.frames);
        uint64_t data_start = lba;
        uint64_t stored = 0;
        if (t.pregap >= 1) {
            const auto pregap = static_cast<uint64_t>(t.pregap);
            if (t.pregap_type[0] == 'V' || t.pregap_type[0] == 'v') {
                stored = std::min(frames, pregap);
            } else {
                state.spans.push_back(
                    {static_cast<uint32_t>(lba), static_cast<uint32_t>(pregap), 0, mode, false});
                data_start = lba + pregap;
            }
        }
        // Sector numbers are 32-bit: a disc that does not fit is refused, not wrapped.
        if (data_start + frames > UINT32_MAX) return false;
        state.spans.push_back(
            {static_cast<uint32_t>(data_start), static_cast<uint32_t>(frames), frame, mode, true});
        tracks.push_back({t.track, mode == CHDTrackMode::Audio,
                          static_cast<uint32_t>(data_start + stored), static_cast<uint32_t>(lba)});
        lba = data_start + frames;
        // Each track fills whole groups of four frames in the file.
        frame = (frame + frames + 3) & ~uint64_t(3);
        index = static_cast<uint32_t>(t.track);
    }
    if (tracks.empty()) return false;
    state.total_frames = static_cast<uint32_t>(lba);
    return true;
}

void put_msf_header(uint8_t* sector, uint32_t lba, uint8_t mode) {
    std::memcpy(sector, kCdSyncHeader, sizeof(kCdSyncHeader));
    const uint32_t a = lba + 150;
    const uint32_t fields[3] = {a / 4500, (a / 75) % 60, a % 75};
    for (int i = 0; i < 3; ++i)
        sector[12 + i] = static_cast<uint8_t>((fields[i] / 10) << 4 | (fields[i] % 10));
    sector[15] = mode;
}

// Cooked tracks store only part of each sector (chdman writes the user data at the frame's
// start); the rest is rebuilt as the drive would see it, so raw reads and user-data offsets work
// as for raw tracks.
void build_sector(CHDTrackMode mode, uint32_t lba, const uint8_t* stored, uint8_t* out) {
    switch (mode) {
    case CHDTrackMode::Mode1Raw:
    case CHDTrackMode::Mode2Raw:
        std::memcpy(out, stored, kRawSectorBytes);
        return;
    case CHDTrackMode::Audio:
        // Stored big-endian; raw CD audio is little-endian.
        for (uint32_t i = 0; i < kRawSectorBytes; i += 2) {
            out[i] = stored[i + 1];
            out[i + 1] = stored[i];
        }
        return;
    case CHDTrackMode::Mode1:
        std::memset(out, 0, kRawSectorBytes);
        put_msf_header(out, lba, 1);
        std::memcpy(out + 16, stored, kUserDataBytes);
        byte_order::store_le32(out + 0x810, cd_edc_compute(out, 0x810));
        cd_ecc_generate(out);
        return;
    case CHDTrackMode::Mode2:
    case CHDTrackMode::Mode2FormMix:
        put_msf_header(out, lba, 2);
        std::memcpy(out + 16, stored, kRawSectorBytes - 16); // subheader and all 2,328 bytes
        return;
    case CHDTrackMode::Mode2Form1: {
        static const uint8_t kSubheader[8] = {0, 0, 0x08, 0, 0, 0, 0x08, 0};
        std::memset(out, 0, kRawSectorBytes);
        put_msf_header(out, lba, 2);
        std::memcpy(out + 16, kSubheader, sizeof(kSubheader));
        std::memcpy(out + 24, stored, kUserDataBytes);
        byte_order::store_le32(out + 24 + kUserDataBytes,
                               cd_edc_compute(out + 16, 8 + kUserDataBytes));
        cd_ecc_generate(out);
        return;
    }
    case CHDTrackMode::Mode2Form2: {
        static const uint8_t kSubheader[8] = {0, 0, 0x20, 0, 0, 0, 0x20, 0};
        put_msf_header(out, lba, 2);
        std::memcpy(out + 16, kSubheader, sizeof(kSubheader));
        std::memcpy(out + 24, stored, kRawSectorBytes - 28);
        byte_order::store_le32(out + kRawSectorBytes - 4,
                               cd_edc_compute(out + 16, kRawSectorBytes - 20));
        return;
    }
    }
}

} // namespace

CHDState::~CHDState() {
    hunks.reset(); // its workers decode from the file
    if (file) chd_close(file);
}

namespace {

// What is wrong with a file the CHD reader called invalid, told from its header bytes.
std::string describe_invalid_header(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    uint8_t raw[124] = {};
    in.read(reinterpret_cast<char*>(raw), sizeof raw);
    const auto got = static_cast<size_t>(in.gcount());
    if (got < 8 || std::memcmp(raw, "MComprHD", 8) != 0) return "it is not a CHD file";
    if (got < sizeof raw) return "its header is cut short";
    const uint64_t hunk_bytes = byte_order::load_be(raw + 56, 4);
    if (hunk_bytes == 0 || hunk_bytes > CHD_MAX_HUNK_BYTES)
        return "its hunk size (" + std::to_string(hunk_bytes) + " bytes) is out of range";
    return "its header is corrupt";
}

std::string describe_open_error(ChdError err, const std::string& path) {
    switch (err) {
    case CHDERR_REQUIRES_PARENT:
        return "it needs a parent CHD file, which is not supported";
    case CHDERR_UNSUPPORTED_VERSION:
        return "its CHD version is not supported (only version 5 is)";
    case CHDERR_UNSUPPORTED_FORMAT:
    case CHDERR_CODEC_ERROR:
        return "it is compressed with a codec other than the CD codecs (cdzl, cdlz, cdzs, cdfl)";
    case CHDERR_INVALID_FILE:
        return describe_invalid_header(path);
    case CHDERR_FILE_NOT_FOUND:
        return "the file could not be opened";
    case CHDERR_READ_ERROR:
        return "the file could not be read";
    case CHDERR_OUT_OF_MEMORY:
        return "there was not enough memory";
    default:
        return "its map or data is corrupt";
    }
}

// Decoding is nearly all of a compressed sector's cost; a few threads keep ahead of a reader
// going through the disc in order, and one core is left to the reader itself.
unsigned read_ahead_workers() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 1 ? std::min(cores - 1, 3u) : 0;
}

} // namespace

bool chd_image_open(const std::string& path, std::unique_ptr<CHDState>& state,
                    std::vector<CDTrack>& tracks, std::string& why) {
    state = std::make_unique<CHDState>();
    tracks.clear();
    why.clear();
    const ChdError err = chd_open(path.c_str(), CHD_OPEN_READ, nullptr, &state->file);
    const ChdHeader* header = err == CHDERR_NONE ? chd_get_header(state->file) : nullptr;
    if (err != CHDERR_NONE) {
        why = describe_open_error(err, path);
    } else if (!header || header->hunk_bytes == 0 || header->hunk_bytes % kFrameBytes != 0) {
        why = "its hunk size is not a whole number of CD frames";
    } else {
        state->hunk_bytes = header->hunk_bytes;
        state->frames_per_hunk = header->hunk_bytes / kFrameBytes;
        state->hunks = std::make_unique<ChdReadAhead>(state->file, read_ahead_workers());
        if (!build_spans(*state, tracks)) why = "its track metadata is missing or malformed";
    }
    if (!why.empty()) {
        state.reset(); // closes the file
        tracks.clear();
        return false;
    }
    return true;
}

bool read_chd_raw(CHDState& state, uint32_t lba, uint8_t* out, CHDTrackMode* mode) {
    const CHDSpan* span = nullptr;
    for (const CHDSpan& s : state.spans)
        if (lba >= s.first_lba && lba - s.first_lba < s.count) {
            span = &s;
            break;
        }
    if (!span) return false;
    if (mode) *mode = span->mode;
    if (!span->has_data) {
        std::memset(out, 0, kRawSectorBytes);
        return true;
    }
    const uint64_t f = span->chd_frame + (lba - span->first_lba);
    const uint64_t hunk = f / state.frames_per_hunk;
    const uint64_t offset = (f % state.frames_per_hunk) * kFrameBytes;
    if (hunk > INT32_MAX || offset + kRawSectorBytes > state.hunk_bytes) return false;
    if (static_cast<int32_t>(hunk) != state.cached_hunk) {
        ChdError err = CHDERR_NONE;
        state.cached = state.hunks->hunk(static_cast<uint32_t>(hunk), err);
        if (!state.cached) {
            state.cached_hunk = -1;
            state.damaged_hunk = int64_t(hunk);
            state.damaged_error = err;
            return false;
        }
        state.cached_hunk = static_cast<int32_t>(hunk);
    }
    build_sector(span->mode, lba, state.cached + offset, out);
    return true;
}

} // namespace PS1
