/*
 * Parses a list of frame numbers from the environment and asks for one savestate as each is
 * reached. The parsed list and the position in it live in one static object: configuring fills it,
 * each tick compares the frame with the next entry, and a reset empties it.
 */
#include "frontend/save_at_frames.h"

#include "config/env_switch.h"
#include "state/savestate_slots.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

SaveAtFrames s_save_at;

const char* skip_blanks(const char* p) {
    // The cast matters: isspace is undefined for negative char values.
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    return p;
}

} // namespace

int parse_save_at_frames(const char* text, SaveAtFrames* out, std::string* why) {
    *out = SaveAtFrames{};
    // Filled apart from `out`, so an error halfway leaves no partial list armed.
    SaveAtFrames got;
    const char* p = skip_blanks(text ? text : "");
    if (*p == '\0') return 0;
    for (;;) {
        // Also catches signs, doubled commas and a trailing comma, as in "10,".
        if (!std::isdigit(static_cast<unsigned char>(*p))) {
            *why = "not a list of frame numbers";
            return -1;
        }
        char* end = nullptr;
        errno = 0;
        const unsigned long long frame = std::strtoull(p, &end, 10);
        if (errno != 0 || frame == 0) {
            *why = "frames count from 1";
            return -1;
        }
        // Tested before the store, so a thirteenth number can't run past the array.
        if (got.count == SAVESTATE_SLOTS) {
            *why = "more frames than the 12 slots";
            return -1;
        }
        // The tick only ever looks at the next entry, so the list has to be in rising order.
        if (got.count > 0 && frame <= got.frames[got.count - 1]) {
            *why = "frames must grow";
            return -1;
        }
        got.frames[got.count++] = frame;
        p = skip_blanks(end);
        if (*p == '\0') break;
        if (*p != ',') {
            *why = "not a list of frame numbers";
            return -1;
        }
        p = skip_blanks(p + 1);
    }
    *out = got;
    return got.count;
}

void save_at_frames_configure() {
    const char* v = psx_env_str("PSX_SAVE_AT_FRAMES");
    if (!v) return;
    std::string why;
    if (parse_save_at_frames(v, &s_save_at, &why) < 0)
        std::fprintf(stderr, "corvane: PSX_SAVE_AT_FRAMES=%s ignored: %s\n", v, why.c_str());
}

void save_at_frames_tick(uint64_t frame) {
    SaveAtFrames& s = s_save_at;
    if (s.next >= s.count || frame < s.frames[s.next]) return;
    // Advances even if the save is then skipped, so slot numbers keep matching list positions.
    // With "100,200", frame 100 takes slot 0 and frame 200 slot 1. A tick past the listed number
    // still counts.
    const int slot = s.next++;
    // A save still waiting for its safe point would be replaced by this one: it is kept and this
    // one is reported instead.
    if (savestate_pending()) {
        std::fprintf(stderr, "corvane: slot %d not saved at frame %llu: a save is pending\n", slot,
                     static_cast<unsigned long long>(frame));
        return;
    }
    if (savestate_request_save(slot))
        std::fprintf(stderr, "corvane: saving slot %d at frame %llu\n", slot,
                     static_cast<unsigned long long>(frame));
}

void save_at_frames_reset() {
    s_save_at = SaveAtFrames{};
}
