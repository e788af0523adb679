/*
 * Answers device calls from one shared object, g_fake, which holds both the test's script and the
 * record of what the core did. Register accesses append to g_fake.calls in order, so a test can
 * compare that list exactly; bulk data such as GP0, SPU and MDEC words goes to lists of its own
 * and leaves calls alone. Only the interrupt raise passes on to the real function. A test resets
 * g_fake, sets the answers it needs, drives the core and then reads the records.
 */
#include "fake_devices.h"

#include <ostream>

FakeDevices g_fake;

// Assigning a fresh object empties the records and also restores the script defaults, so settings
// such as hold_imask_bit7 must be made after the reset.
void fake_devices_reset() {
    g_fake = FakeDevices{};
}

std::ostream& operator<<(std::ostream& os, const DeviceCall& c) {
    // std::hex stays set on a stream until changed, so std::dec puts decimal back for whatever the
    // caller prints next.
    return os << c.fn << "(0x" << std::hex << c.a << ", 0x" << c.b << std::dec << ")";
}

namespace {
// The sum wraps at 32 bits; with the default base, address 0x1F801044 answers 0xBF801044.
uint32_t record_read(const char* fn, uint32_t address) {
    g_fake.calls.push_back({fn, address, 0});
    return g_fake.read_base + address;
}
void record(const char* fn, uint32_t a, uint32_t b = 0) {
    g_fake.calls.push_back({fn, a, b});
}
} // namespace

extern "C" {

void __real_psx_irq_raise(uint32_t bit, uint32_t source);
void __wrap_psx_irq_raise(uint32_t bit, uint32_t source) {
    g_fake.irq_raises.push_back({"irq", bit, source});
    // Forwarding keeps the core's own interrupt handling running, so a raise is both recorded and
    // carried out.
    __real_psx_irq_raise(bit, source);
}

uint32_t __wrap_gpu_read_gpustat(void) {
    return record_read("gpustat", 0);
}
uint32_t __wrap_gpu_read_gpuread(void) {
    return g_fake.gpuread_next++;
}
void __wrap_gpu_write_gp0(uint32_t word) {
    g_fake.gp0_words.push_back(word);
}
void __wrap_gpu_write_gp1(uint32_t word) {
    record("gp1", word);
}
void __wrap_gpu_set_gp0_source(uint32_t address) {
    g_fake.gp0_sources.push_back(address);
}
void __wrap_gpu_set_gp0_linked_list_node(uint32_t address, uint32_t count) {
    g_fake.list_nodes.push_back({address, count});
}

uint32_t __wrap_sio_read(uint32_t address) {
    return record_read("sio_read", address);
}
void __wrap_sio_write(uint32_t address, uint32_t value) {
    record("sio_write", address, value);
}
void __wrap_sio_tick(int cycles) {
    record("sio_tick", uint32_t(cycles));
}
int __wrap_sio_card_should_hold_imask_bit7(void) {
    return g_fake.hold_imask_bit7;
}
void __wrap_sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask) {
    record("card_handoff", old_mask, new_mask);
}

// The full address is recorded, but the answer is cut to a byte: 0x1F801801 gives 0x01.
uint32_t __wrap_cdrom_read(uint32_t address) {
    return record_read("cdrom_read", address) & 0xFF;
}
void __wrap_cdrom_write(uint32_t address, uint32_t value) {
    record("cdrom_write", address, value);
}
int __wrap_cdrom_dma_ready(void) {
    return g_fake.cdrom_request && !g_fake.cdrom_words.empty();
}
uint32_t __wrap_cdrom_dma_read(void) {
    if (g_fake.cdrom_words.empty()) return 0;
    const uint32_t w = g_fake.cdrom_words.front();
    g_fake.cdrom_words.pop_front();
    // A word is four bytes, so the snapshot moves with the queue; an empty queue returns above and
    // leaves it unchanged.
    g_fake.snapshot.sector_read_pos += 4;
    g_fake.snapshot.sector_available = !g_fake.cdrom_words.empty();
    return w;
}
uint32_t __wrap_cdrom_dma_read_block(uint32_t* out, uint32_t max_words) {
    uint32_t n = 0;
    // Going through the single-word read keeps the snapshot in step: asking for 4 words with 3
    // queued returns 3 and moves the position by 12.
    while (n < max_words && !g_fake.cdrom_words.empty())
        out[n++] = __wrap_cdrom_dma_read();
    return n;
}
uint32_t __wrap_cdrom_dma_sector_word_count(void) {
    return g_fake.sector_word_count;
}
int32_t __wrap_cdrom_get_setloc_lba(void) {
    return g_fake.setloc_lba;
}
void __wrap_cdrom_debug_snapshot(CdromDebugSnapshot* out) {
    if (out) *out = g_fake.snapshot;
}

uint32_t __wrap_spu_read(uint32_t address) {
    return record_read("spu_read", address) & 0xFFFF;
}
void __wrap_spu_write(uint32_t address, uint32_t value) {
    record("spu_write", address, value);
}
void __wrap_spu_dma_write(uint32_t word) {
    g_fake.spu_written.push_back(word);
}
uint32_t __wrap_spu_dma_read(void) {
    return g_fake.spu_read_next++;
}
void __wrap_audio_trace_event(uint32_t kind, int value, uint32_t value2) {
    g_fake.audio_events.push_back({"audio", kind, uint32_t(value)});
    (void)value2;
}

uint32_t __wrap_mdec_read(uint32_t address) {
    return record_read("mdec_read", address);
}
void __wrap_mdec_write(uint32_t address, uint32_t value) {
    record("mdec_write", address, value);
}
int __wrap_mdec_dma_write_ready(void) {
    return g_fake.mdec_in_capacity != 0;
}
void __wrap_mdec_dma_write_word(uint32_t word) {
    if (!g_fake.mdec_in_capacity) return;
    g_fake.mdec_in_capacity--;
    g_fake.mdec_in.push_back(word);
}
uint32_t __wrap_mdec_dma_write_words(const uint32_t* words, uint32_t count) {
    g_fake.mdec_bulk_calls++;
    // The smallest of count, capacity and chunk wins: 16 words offered with capacity 10 and chunk
    // 4 takes 4 and leaves capacity 6.
    uint32_t take = count < g_fake.mdec_in_capacity ? count : g_fake.mdec_in_capacity;
    if (take > g_fake.mdec_in_chunk) take = g_fake.mdec_in_chunk;
    g_fake.mdec_in.insert(g_fake.mdec_in.end(), words, words + take);
    g_fake.mdec_in_capacity -= take;
    return take;
}
int __wrap_mdec_dma_read_ready(void) {
    return !g_fake.mdec_out.empty();
}
uint32_t __wrap_mdec_dma_read_word(void) {
    if (g_fake.mdec_out.empty()) return 0;
    const uint32_t w = g_fake.mdec_out.front();
    g_fake.mdec_out.pop_front();
    return w;
}
void __wrap_mdec_debug_dma_in_end(uint32_t address, uint32_t words) {
    g_fake.mdec_debug.push_back({"in_end", address, words});
}
void __wrap_mdec_debug_dma_out_end(uint32_t address, uint32_t words) {
    g_fake.mdec_debug.push_back({"out_end", address, words});
}

void __wrap_overlay_capture_before_dma(uint32_t offset, uint32_t length) {
    g_fake.captures.push_back({"before", offset, length});
}
void __wrap_overlay_capture_on_dma(uint32_t offset, uint32_t length, const uint8_t*) {
    g_fake.captures.push_back({"on", offset, length});
}

} // extern "C"
