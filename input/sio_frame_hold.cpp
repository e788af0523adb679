// The serial port's hold on the frame interrupt. A guest card driver that sees a vertical blank
// in the middle of a transfer gives the transfer up, so a transfer that is still moving holds the
// frame back; one that has not moved a byte for ten frames has stalled and holds nothing.
#include "core/interrupts.h"
#include "input/sio.h"

namespace {

struct FrameHold {
    uint32_t seq_seen = 0;
    uint64_t progress_cycle = 0;
};
FrameHold s_hold;

} // namespace

extern "C" void sio_frame_progress(uint64_t now, int restart) {
    const uint32_t seq = sio_get_seq();
    if (!restart && seq == s_hold.seq_seen) return;
    s_hold.seq_seen = seq;
    s_hold.progress_cycle = now;
}

extern "C" int sio_holds_frame(uint64_t now) {
    return sio_card_protocol_active() && now - s_hold.progress_cycle < PSX_SIO_STALL_HOLD_CYCLES;
}
