// The self-check's side of the pads: the scripted button mash that drives pad 0 while it runs,
// the samples it stages for the frame being recorded, and the recorded rows it writes back into
// the pads when a window is re-simulated.
#include "state/selfcheck_pads.h"

#include "input/sio.h"
#include "state/selfcheck_state.h"

#include <cstring>

namespace {

// The twelve buttons a mash step draws from (Start is added on its own, rarely).
constexpr uint16_t kMashBits[12] = {0x0010, 0x0040, 0x0080, 0x0020, 0x1000, 0x2000,
                                    0x4000, 0x8000, 0x0400, 0x0800, 0x0100, 0x0200};
constexpr uint16_t kStart = 0x0008;

uint32_t xs(uint32_t x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x ? x : 0xA5A5A5A5u;
}

} // namespace

uint16_t sc_mash_next(SelfcheckMash* m, uint32_t rate, uint32_t boundary) {
    if (m->latched_boundary == int64_t(boundary)) return m->word;
    m->latched_boundary = boundary;
    if (m->hold_left > 0) {
        --m->hold_left;
        return m->word;
    }
    const uint32_t g = xs(m->rng);
    uint32_t l = xs(g);
    uint32_t hold = l % 3;
    uint16_t word = 0xFFFF;
    if (g % 100 < rate) {
        uint32_t t = xs(l);
        uint16_t bits = kMashBits[t % 12];
        if (hold >= 1) {
            t = xs(t);
            bits |= kMashBits[t % 12];
        }
        if (hold == 2) {
            t = xs(t);
            bits |= kMashBits[t % 12];
        }
        const uint32_t v = xs(t);
        l = xs(v);
        hold = l % 3 + 1;
        if (v % 100 <= 7) bits |= kStart;
        word = uint16_t(~bits);
    }
    if (word != m->word) ++m->edges;
    m->word = word;
    m->rng = l;
    m->hold_left = hold;
    return word;
}

void sc_apply_rows(const SelfcheckPadRow rows[SELFCHECK_PAD_SLOTS]) {
    for (uint32_t slot = 0; slot < SELFCHECK_PAD_SLOTS; ++slot) {
        const SelfcheckPadRow& r = rows[slot];
        if (!r.valid) continue;
        // A pad behind the multitap was recorded as a digital pad that cannot be reconfigured.
        if (sio_pad_on_multitap(slot)) sio_set_pad_config_capable(slot, false);
        sio_set_pad_state_slot(slot, r.buttons);
        sio_set_pad_sticks(slot, r.sticks[0], r.sticks[1], r.sticks[2], r.sticks[3]);
        sio_request_pad_type(slot, r.analog != 0);
    }
}

extern "C" int psx_selfcheck_mash_override(uint16_t* out) {
    const SelfcheckState& s = g_selfcheck;
    if (!s.cfg.mash || s.phase < SC_IDLE || s.phase > SC_RECORDING) return 0;
    const uint16_t word = sc_mash_next(&g_selfcheck.mash, s.cfg.mash_rate, s.boundary);
    if (out) *out = word;
    return 1;
}

extern "C" int psx_selfcheck_input_locked(void) {
    return g_selfcheck.phase >= SC_RECORDING ? 1 : 0;
}

extern "C" void psx_selfcheck_note_pad(int32_t slot, uint16_t buttons, const uint8_t* sticks,
                                       bool analog) {
    SelfcheckState& s = g_selfcheck;
    if (s.phase != SC_ARMED && s.phase != SC_RECORDING) return;
    if (slot < 0 || slot >= SELFCHECK_PAD_SLOTS) return;
    SelfcheckPadRow& r = s.staged[slot];
    r.buttons = buttons;
    if (sticks)
        std::memcpy(r.sticks, sticks, 4);
    else
        std::memset(r.sticks, 0x80, 4);
    r.analog = analog ? 1 : 0;
    r.valid = 1;
}
