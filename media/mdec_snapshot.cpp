// The MDEC's snapshot (with the parameters still being collected and the output not yet read)
// and its debug view.
#include <algorithm>
#include <cstring>

#include "core/cpu/cycle_clock.h"
#include "media/mdec_internal.h"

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

void put32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}
uint32_t get32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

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

} // namespace
} // namespace Corvane::Mdec

using namespace Corvane::Mdec;

extern "C" {

uint32_t mdec_snapshot_bytes(void) {
    const uint64_t bytes = total_bytes();
    return bytes > UINT32_MAX ? 0 : static_cast<uint32_t>(bytes);
}

void mdec_snapshot_write(void* buffer) {
    if (!buffer || total_bytes() > UINT32_MAX) return;
    auto* out = static_cast<uint8_t*>(buffer);
    std::memset(out, 0, kFixedBytes);
    put32(out, kVersion);
    for (size_t i = 0; i < kWordFields; ++i)
        put32(out + 4 + 4 * i, *word_fields(mdec, i));
    for (size_t i = 0; i < kByteFields; ++i)
        out[60 + i] = *byte_fields(mdec, i);
    std::memcpy(out + 68, mdec.quant_luma, 64);
    std::memcpy(out + 132, mdec.quant_chroma, 64);
    std::memcpy(out + 196, mdec.scale, 128);
    put32(out + 324, mdec.input_count);
    put32(out + 328, mdec.output_size);
    const auto now = static_cast<int64_t>(psx_cycle_count);
    uint64_t age = kNeverAge;
    if (mdec_last_color_decode_cycle != MDEC_NEVER_DECODED)
        age = now < mdec_last_color_decode_cycle
                  ? 1000
                  : static_cast<uint64_t>(now - mdec_last_color_decode_cycle);
    std::memcpy(out + 332, &age, 8);
    if (mdec.input_count) std::memcpy(out + kFixedBytes, mdec.param_buf, 2ull * mdec.input_count);
    if (mdec.output_size)
        std::memcpy(out + kFixedBytes + 2ull * mdec.input_count, mdec.out_buf, mdec.output_size);
}

// Everything is read and checked into a staged record first: a blob that fails any check leaves
// the decoder exactly as it was.
int mdec_snapshot_read(const void* blob, uint32_t length) {
    if (!blob || length < kFixedBytes) return 0;
    const auto* in = static_cast<const uint8_t*>(blob);
    if (get32(in) != kVersion) return 0;

    MdecState staged = mdec;
    for (size_t i = 0; i < kWordFields; ++i)
        *word_fields(staged, i) = get32(in + 4 + 4 * i);
    for (size_t i = 0; i < kByteFields; ++i)
        *byte_fields(staged, i) = in[60 + i];
    std::memcpy(staged.quant_luma, in + 68, 64);
    std::memcpy(staged.quant_chroma, in + 132, 64);
    std::memcpy(staged.scale, in + 196, 128);
    const uint32_t n = get32(in + 324);
    const uint32_t m = get32(in + 328);
    uint64_t age;
    std::memcpy(&age, in + 332, 8);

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
    if (n) std::memcpy(mdec.param_buf, in + kFixedBytes, 2ull * n);
    if (m) std::memcpy(mdec.out_buf, in + kFixedBytes + 2ull * n, m);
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
