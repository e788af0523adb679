// The MDEC's snapshot (with the parameters still being collected and the output not yet read)
// and its debug view.
#include <algorithm>
#include <cstring>

#include "core/cpu/cycle_clock.h"
#include "media/mdec_internal.h"
#include "platform/state_walk.h"
#include "media/mdec_snapshot.h"

namespace Corvane::Mdec {
namespace {

constexpr uint32_t kVersion = 1;
constexpr uint32_t kFixedBytes = 340;
constexpr uint32_t kMaxInputHalfwords = 0x400000;
constexpr uint32_t kMaxOutputBytes = 0x800000;
// The largest parameter count a command can ask for (a decode of 0xFFFF words).
constexpr uint32_t kMaxExpectedHalfwords = 0xFFFF * 2;
// Written as the age of a decoder that never decoded in colour: beyond any clock reading.
constexpr uint64_t kNeverAge = UINT64_MAX;
constexpr uint64_t kMaxAge = uint64_t{1} << 40;

uint64_t total_bytes() {
    return kFixedBytes + 2ull * mdec.input_count + mdec.output_size;
}

// The 32-bit fields at offsets 4..51, in blob order.
uint32_t* word_fields(MdecState& s, size_t i) {
    uint32_t* fields[] = {
        &s.command,       &s.expected_halfwords, &s.last_status,         &s.decode_macroblocks,
        &s.decode_blocks, &s.decode_stop_reason, &s.decode_input_pos,    &s.decode_input_end,
        &s.dma_in_words,  &s.dma_out_words,      &s.dma_read_underflows, &s.output_pos};
    return fields[i];
}
constexpr size_t kWordFields = 12;

uint8_t* byte_fields(MdecState& s, size_t i) {
    uint8_t* fields[] = {&s.output_bit15, &s.output_signed, &s.output_depth,  &s.current_block,
                         &s.busy,         &s.input_full,    &s.enable_dma_in, &s.enable_dma_out};
    return fields[i];
}
constexpr size_t kByteFields = 8;

// The fixed part of the blob: the layout word, then the fields of `s`, with the counts of the
// buffers that follow and the age of the last colour decode carried beside the record.
void walk_fixed(auto& w, MdecState& s, uint32_t& layout, uint32_t& n, uint32_t& m, uint64_t& age) {
    w.le(layout);
    for (size_t i = 0; i < kWordFields; ++i)
        w.le(*word_fields(s, i));
    static const uint8_t kReserved[8] = {};
    w.skip(kReserved, sizeof kReserved);
    for (size_t i = 0; i < kByteFields; ++i)
        w.le(*byte_fields(s, i));
    w.bytes(s.quant_luma, 64);
    w.bytes(s.quant_chroma, 64);
    w.le_array(s.scale);
    w.le(n);
    w.le(m);
    w.le(age);
}

// The parameters received so far and the output not yet read.
void walk_buffers(auto& w, uint32_t n, uint32_t m) {
    for (uint32_t i = 0; i < n; ++i)
        w.le(mdec.param_buf[i]);
    if (m) w.bytes(mdec.out_buf, m);
}

} // namespace
} // namespace Corvane::Mdec

using namespace Corvane::Mdec;

extern "C" {

uint32_t mdec_snapshot_bytes(void) {
    const uint64_t bytes = total_bytes();
    return bytes > UINT32_MAX ? 0 : static_cast<uint32_t>(bytes);
}

uint32_t mdec_snapshot_max_bytes(void) {
    return kFixedBytes + 2 * kMaxInputHalfwords + kMaxOutputBytes;
}

uint32_t mdec_snapshot_version(void) {
    return MDEC_SNAPSHOT_VERSION;
}

void mdec_snapshot_write(void* buffer) {
    if (!buffer || total_bytes() > UINT32_MAX) return;
    const auto now = static_cast<int64_t>(psx_cycle_count);
    uint64_t age = kNeverAge;
    if (mdec_last_color_decode_cycle != MDEC_NEVER_DECODED)
        age = now < mdec_last_color_decode_cycle
                  ? 1000
                  : static_cast<uint64_t>(now - mdec_last_color_decode_cycle);
    uint32_t layout = kVersion, n = mdec.input_count, m = mdec.output_size;
    state_walk_save(
        [&](auto& w) {
            walk_fixed(w, mdec, layout, n, m, age);
            walk_buffers(w, n, m);
        },
        buffer, size_t(total_bytes()), MDEC_SNAPSHOT_VERSION);
}

int mdec_snapshot_read(const void* blob, uint32_t length) {
    return mdec_snapshot_read_version(blob, length, MDEC_SNAPSHOT_VERSION);
}

// Everything is read and checked into a staged record first: a blob that fails any check leaves
// the decoder exactly as it was.
int mdec_snapshot_read_version(const void* blob, uint32_t length, uint32_t version) {
    if (!blob || length < kFixedBytes || version > MDEC_SNAPSHOT_VERSION) return 0;
    StateLoadWalk w;
    w.data = static_cast<const uint8_t*>(blob);
    w.size = length;
    w.version = version;
    MdecState staged = mdec;
    uint32_t layout = 0, n = 0, m = 0;
    uint64_t age = 0;
    walk_fixed(w, staged, layout, n, m, age);
    if (!w.ok || layout != kVersion) return 0;

    if (n > kMaxInputHalfwords || m > kMaxOutputBytes || staged.output_pos > m) return 0;
    if (staged.expected_halfwords > kMaxExpectedHalfwords) return 0;
    // Parameters still to come are written after the ones received: the buffer must hold them.
    if (staged.busy && n > staged.expected_halfwords) return 0;
    if (uint64_t{length} - kFixedBytes < 2ull * n + m) return 0;
    if (!ensure_input_capacity(std::max({n, staged.expected_halfwords, 1u})) ||
        !ensure_output_capacity(std::max(m, 1u)))
        return 0;

    staged.param_buf = mdec.param_buf;
    staged.param_capacity = mdec.param_capacity;
    staged.out_buf = mdec.out_buf;
    staged.out_capacity = mdec.out_capacity;
    staged.input_count = n;
    staged.output_size = m;
    mdec = staged;
    walk_buffers(w, n, m);
    if (age == kNeverAge) {
        mdec_last_color_decode_cycle = MDEC_NEVER_DECODED;
    } else {
        const int64_t last =
            static_cast<int64_t>(psx_cycle_count) - static_cast<int64_t>(std::min(age, kMaxAge));
        mdec_last_color_decode_cycle = std::max<int64_t>(last, 0);
    }
    return 1;
}

void mdec_debug_get_state(MdecDebugState* out) {
    if (!out) return;
    *out = MdecDebugState{mdec.command,
                          mdec.expected_halfwords,
                          mdec.input_count,
                          mdec.output_size,
                          mdec.output_pos,
                          mdec.output_depth,
                          mdec.output_signed,
                          mdec.output_bit15,
                          mdec.busy,
                          mdec.input_full,
                          mdec.enable_dma_in,
                          mdec.enable_dma_out,
                          mdec.last_status,
                          mdec.decode_macroblocks,
                          mdec.decode_blocks,
                          mdec.decode_stop_reason,
                          mdec.decode_input_pos,
                          mdec.decode_input_end,
                          mdec.dma_in_words,
                          mdec.dma_out_words,
                          mdec.dma_read_underflows};
}

uint64_t mdec_debug_get_event_total(void) {
    return 0;
}

uint32_t mdec_debug_copy_events(void*, uint32_t) {
    return 0;
}

void mdec_debug_clear(void) {}

void mdec_debug_dma_in_start(uint32_t) {}

void mdec_debug_dma_in_end(uint32_t, uint32_t words) {
    mdec.dma_in_words += words;
}

void mdec_debug_dma_out_start(uint32_t) {}

void mdec_debug_dma_out_end(uint32_t, uint32_t) {}

} // extern "C"
