#include "media/chd_image.h"

namespace PS1 {

// No CHD decoder is linked into this build yet, so every CHD image counts as unreadable and
// callers report it with their usual message.
bool chd_image_open(const std::string&, std::unique_ptr<CHDState>& state, std::vector<CDTrack>&) {
    state.reset();
    return false;
}

bool read_chd_raw(CHDState&, uint32_t, uint8_t*, CHDTrackMode*) {
    return false;
}

} // namespace PS1
