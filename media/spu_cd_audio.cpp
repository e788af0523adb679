// The ring between the CD-ROM's audio output and the SPU mixer. Producer and consumer both run
// on the emulation thread.
#include "media/spu_cd_audio.h"

#include "core/cpu/cycle_clock.h"
#include "media/audio_trace.h"
#include "platform/lazy_array.h"

#include <cstring>

namespace {

int16_t cd_ring[SPU_CD_RING_FRAMES * 2];
uint32_t cd_read_pos, cd_write_pos, cd_frame_count;
uint64_t cd_push_frames, cd_overflow_frames, cd_underflow_frames;

} // namespace

extern "C" void spu_cd_audio_reset(void) {
    platform::zero_pages(cd_ring, sizeof cd_ring);
    cd_read_pos = cd_write_pos = cd_frame_count = 0;
    cd_push_frames = cd_overflow_frames = cd_underflow_frames = 0;
}

extern "C" void spu_cd_audio_push(const int16_t* frames, int count) {
    if (count <= 0 || !frames) return;
    if (count > SPU_CD_RING_FRAMES) {
        const int skip = count - SPU_CD_RING_FRAMES;
        cd_overflow_frames += uint64_t(skip);
        frames += 2 * skip;
        count = SPU_CD_RING_FRAMES;
    }
    uint32_t kept = cd_frame_count;
    if (kept + uint32_t(count) > SPU_CD_RING_FRAMES) {
        const uint32_t excess = kept + uint32_t(count) - SPU_CD_RING_FRAMES;
        cd_read_pos = (cd_read_pos + excess) % SPU_CD_RING_FRAMES;
        cd_overflow_frames += excess;
        kept = SPU_CD_RING_FRAMES - uint32_t(count);
    }
    uint32_t left = uint32_t(count);
    const int16_t* src = frames;
    while (left) {
        const uint32_t room = SPU_CD_RING_FRAMES - cd_write_pos;
        const uint32_t n = left < room ? left : room;
        std::memcpy(cd_ring + 2 * cd_write_pos, src, size_t(n) * 4);
        cd_write_pos = (cd_write_pos + n) % SPU_CD_RING_FRAMES;
        src += 2 * n;
        left -= n;
    }
    cd_frame_count = kept + uint32_t(count);
    cd_push_frames += uint64_t(count);
    audio_trace_pcm(1, frames, count);
    audio_trace_event(7, int(uint32_t(psx_get_cycle_count())), cd_frame_count);
}

extern "C" int spu_cd_audio_pop(uint16_t spucnt, int16_t out[2]) {
    out[0] = out[1] = 0;
    if (!(spucnt & 0x8000)) return 0;
    if (cd_frame_count > 0) {
        out[0] = cd_ring[2 * cd_read_pos];
        out[1] = cd_ring[2 * cd_read_pos + 1];
        cd_read_pos = (cd_read_pos + 1) % SPU_CD_RING_FRAMES;
        cd_frame_count--;
        return 1;
    }
    if ((spucnt & 1) && cd_push_frames != 0) cd_underflow_frames++;
    return 0;
}

extern "C" void spu_cd_audio_counters(SpuCdAudioCounters* out) {
    if (!out) return;
    out->read_pos = cd_read_pos;
    out->write_pos = cd_write_pos;
    out->frame_count = cd_frame_count;
    out->push_frames = cd_push_frames;
    out->overflow_frames = cd_overflow_frames;
    out->underflow_frames = cd_underflow_frames;
}
