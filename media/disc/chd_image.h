#pragma once
// Compressed (CHD) disc images: the reader's branch for ".chd" files.
#include "media/chd/chd.h"
#include "media/chd/chd_read_ahead.h"
#include "media/disc/iso_reader.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace PS1 {

enum class CHDTrackMode : int {
    Mode1 = 0,
    Mode1Raw = 1,
    Mode2 = 2,
    Mode2Form1 = 3,
    Mode2Form2 = 4,
    Mode2FormMix = 5,
    Mode2Raw = 6,
    Audio = 7,
};

struct CHDSpan {
    uint32_t first_lba = 0;
    uint32_t count = 0;
    uint64_t chd_frame = 0;
    CHDTrackMode mode = CHDTrackMode::Mode2Raw;
    bool has_data = false; // false for a pregap the file does not store
};

struct CHDState {
    CHDState() = default;
    ~CHDState(); // stops the read-ahead, then closes the file
    CHDState(const CHDState&) = delete;
    CHDState& operator=(const CHDState&) = delete;

    ChdFile* file = nullptr;
    uint32_t hunk_bytes = 0;
    uint32_t frames_per_hunk = 0;
    int32_t cached_hunk = -1;
    const uint8_t* cached = nullptr; // the decoded cached_hunk, owned by `hunks`
    // The last hunk that failed to decode and why (-1: none yet), to tell damage apart from a
    // disc that merely lacks what was looked for.
    int64_t damaged_hunk = -1;
    ChdError damaged_error = CHDERR_NONE;
    uint32_t total_frames = 0; // the reader's sector count
    std::unique_ptr<ChdReadAhead> hunks;
    std::vector<CHDSpan> spans;
};

// Opens `path`, filling the state and the reader's tracks; false on any failure, with the
// reason in `why` (a sentence fragment such as "it needs a parent CHD file").
bool chd_image_open(const std::string& path, std::unique_ptr<CHDState>& state,
                    std::vector<CDTrack>& tracks, std::string& why);

// Writes the 2,352-byte sector `lba`; reports the track mode when `mode` is given.
bool read_chd_raw(CHDState& state, uint32_t lba, uint8_t* out, CHDTrackMode* mode);

} // namespace PS1
