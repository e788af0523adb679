// The MDEC's registers, command stream and DMA faces. A command runs completely the moment its
// last parameter arrives: decoding takes no guest time and its whole output is there at once.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/cpu/cycle_clock.h"
#include "media/mdec_internal.h"
#include "media/media_bus_devices.h"

MdecState mdec;
uint32_t g_mdec_decode_count = 0;
int64_t mdec_last_color_decode_cycle = MDEC_NEVER_DECODED;

namespace Corvane::Mdec {
namespace {

constexpr uint32_t kCommandDecode = 1, kCommandQuant = 2, kCommandIdct = 3;

// Grows a buffer by doubling from its capacity (or `initial`) until it holds `needed` units.
template <class T> int grow(T*& buffer, uint32_t& capacity, uint32_t needed, uint32_t initial) {
    if (needed <= capacity) return 1;
    uint64_t size = capacity ? capacity : initial;
    while (size < needed)
        size *= 2;
    if (size > UINT32_MAX) return 0;
    void* grown = std::realloc(buffer, size * sizeof(T));
    if (!grown) return 0;
    buffer = static_cast<T*>(grown);
    capacity = static_cast<uint32_t>(size);
    return 1;
}

bool output_waiting() {
    return mdec.output_pos < mdec.output_size;
}

bool collecting() {
    return mdec.busy && mdec.input_count < mdec.expected_halfwords;
}

uint32_t status_word() {
    uint32_t s = 0;
    if (collecting())
        s |= (((mdec.expected_halfwords - mdec.input_count + 1) >> 1) - 1) & 0xFFFF;
    else
        s |= 0xFFFF;
    s |= uint32_t(mdec.current_block & 7) << 16;
    s |= uint32_t(mdec.output_bit15 & 1) << 23;
    s |= uint32_t(mdec.output_signed & 1) << 24;
    s |= uint32_t(mdec.output_depth & 3) << 25;
    if (output_waiting() && mdec.enable_dma_out) s |= 1u << 27;
    if (!output_waiting() && (!mdec.busy || collecting()) && mdec.enable_dma_in) s |= 1u << 28;
    if (mdec.busy) s |= 1u << 29;
    if (output_waiting() || (mdec.busy && !collecting())) s |= 1u << 30;
    if (!output_waiting()) s |= 1u << 31;
    return s;
}

void load_quant_tables() {
    const auto* bytes = reinterpret_cast<const uint8_t*>(mdec.param_buf);
    std::memcpy(mdec.quant_luma, bytes, 64);
    std::memcpy(mdec.quant_chroma, (mdec.command & 1) ? bytes + 64 : mdec.quant_luma, 64);
}

// Given row by row at full scale; kept transposed, in 1/8 of it.
void load_idct_table() {
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            mdec.scale[c * 8 + r] = static_cast<int16_t>(mdec.param_buf[r * 8 + c] >> 3);
}

void execute_command() {
    switch (mdec.command >> 29) {
    case kCommandDecode:
        mdec_kernels_prove_once();
        run_decode();
        break;
    case kCommandQuant:
        load_quant_tables();
        break;
    case kCommandIdct:
        load_idct_table();
        break;
    default:
        break;
    }
    mdec.expected_halfwords = mdec.input_count = 0;
    mdec.busy = mdec.input_full = 0;
}

void start_command(uint32_t word) {
    mdec.output_bit15 = (word >> 25) & 1;
    mdec.output_signed = (word >> 26) & 1;
    mdec.output_depth = (word >> 27) & 3;
    mdec.current_block = 4;
    mdec.busy = 1;
    mdec.input_full = 0;
    mdec.command = word;
    mdec.input_count = 0;
    switch (word >> 29) {
    case kCommandDecode:
        mdec.expected_halfwords = (word & 0xFFFF) * 2;
        break;
    case kCommandQuant:
        mdec.expected_halfwords = (word & 1) ? 64 : 32;
        break;
    case kCommandIdct:
        mdec.expected_halfwords = 64;
        break;
    default:
        mdec.expected_halfwords = 0;
        break;
    }
    if (mdec.expected_halfwords == 0) {
        mdec.busy = 0; // nothing to collect: done at once, and nothing to do
        return;
    }
    if (!ensure_input_capacity(mdec.expected_halfwords)) {
        mdec.busy = 0;
        mdec.expected_halfwords = mdec.input_count = 0;
    }
}

void take_parameter_halves(uint32_t word) {
    mdec.param_buf[mdec.input_count++] = static_cast<int16_t>(word & 0xFFFF);
    if (mdec.input_count < mdec.expected_halfwords)
        mdec.param_buf[mdec.input_count++] = static_cast<int16_t>(word >> 16);
    if (mdec.input_count == mdec.expected_halfwords) execute_command();
}

void write_word(uint32_t word) {
    if (collecting())
        take_parameter_halves(word);
    else
        start_command(word);
}

uint32_t read_output_word() {
    ++mdec.dma_out_words;
    if (!output_waiting()) {
        ++mdec.dma_read_underflows;
        return 0;
    }
    uint32_t word = 0;
    const uint32_t take = std::min<uint32_t>(4, mdec.output_size - mdec.output_pos);
    for (uint32_t i = 0; i < take; ++i)
        word |= uint32_t(mdec.out_buf[mdec.output_pos + i]) << (8 * i);
    mdec.output_pos += take;
    if (mdec.output_pos >= mdec.output_size) mdec.output_size = mdec.output_pos = 0;
    return word;
}

// Keeps the buffers, their capacities and the three tables; the rest starts afresh.
void reset_decoder() {
    MdecState kept = mdec;
    mdec = MdecState{};
    mdec.param_buf = kept.param_buf;
    mdec.param_capacity = kept.param_capacity;
    mdec.out_buf = kept.out_buf;
    mdec.out_capacity = kept.out_capacity;
    std::memcpy(mdec.quant_luma, kept.quant_luma, 64);
    std::memcpy(mdec.quant_chroma, kept.quant_chroma, 64);
    std::memcpy(mdec.scale, kept.scale, sizeof mdec.scale);
    mdec.output_depth = 3;
    mdec.current_block = 4;
}

} // namespace

int ensure_input_capacity(uint32_t halfwords) {
    return grow(mdec.param_buf, mdec.param_capacity, halfwords, 256);
}

int ensure_output_capacity(uint32_t bytes) {
    return grow(mdec.out_buf, mdec.out_capacity, bytes, 4096);
}

} // namespace Corvane::Mdec

using namespace Corvane::Mdec;

extern "C" {

void mdec_init(void) {
    mdec_bus_device_install();
    std::free(mdec.param_buf);
    std::free(mdec.out_buf);
    mdec = MdecState{};
    std::memset(mdec.quant_luma, 1, sizeof mdec.quant_luma);
    std::memset(mdec.quant_chroma, 1, sizeof mdec.quant_chroma);
    mdec.output_depth = 3;
    mdec.current_block = 4;
    mdec_last_color_decode_cycle = MDEC_NEVER_DECODED;
}

uint32_t mdec_read(uint32_t address) {
    if (address & 7) {
        mdec.last_status = status_word();
        return mdec.last_status;
    }
    return read_output_word();
}

void mdec_write(uint32_t address, uint32_t value) {
    if (address & 7) {
        if (value & 0x80000000u) reset_decoder();
        mdec.enable_dma_in = (value >> 30) & 1;
        mdec.enable_dma_out = (value >> 29) & 1;
        return;
    }
    write_word(value);
}

void mdec_dma_write_word(uint32_t word) {
    write_word(word);
}

uint32_t mdec_dma_write_words(const uint32_t* source, uint32_t count) {
    uint32_t taken = 0;
    while (taken < count && !output_waiting()) {
        if (!collecting()) {
            start_command(source[taken++]);
            continue;
        }
        while (taken < count && collecting())
            take_parameter_halves(source[taken++]);
    }
    return taken;
}

uint32_t mdec_dma_read_word(void) {
    return read_output_word();
}

uint32_t mdec_dma_read_words(uint32_t* destination, uint32_t count) {
    uint32_t copied = 0;
    while (copied < count && output_waiting())
        destination[copied++] = read_output_word();
    return copied;
}

int mdec_dma_write_ready(void) {
    return !output_waiting() && (!mdec.busy || collecting());
}

int mdec_dma_read_ready(void) {
    return output_waiting();
}

uint32_t mdec_get_decode_count(void) {
    return g_mdec_decode_count;
}

int mdec_recently_active(uint32_t n) {
    if (mdec_last_color_decode_cycle == MDEC_NEVER_DECODED) return 0;
    const auto now = static_cast<int64_t>(psx_cycle_count);
    if (now < mdec_last_color_decode_cycle) return 0;
    return now - mdec_last_color_decode_cycle <= int64_t{n} * 338688 + 169344;
}

int64_t mdec_color_age_cycles(void) {
    const auto now = static_cast<int64_t>(psx_cycle_count);
    if (mdec_last_color_decode_cycle == MDEC_NEVER_DECODED || now < mdec_last_color_decode_cycle)
        return -1;
    return now - mdec_last_color_decode_cycle;
}

} // extern "C"
