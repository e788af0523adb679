/*
 * Holds two separate records of memory-card reads. The summary table fills once from the front,
 * and its newest entry can receive a destination afterwards. The ring keeps stores that matched a
 * watched byte, and each watch works once: arming sets the byte and the flag, the first matching
 * store is recorded and clears the flag, and later stores are ignored until the next arming.
 */
#include "trace/card_data_writes.h"

#include <cstring>

namespace {

CardReadSummary s_summaries[CARD_READ_SUMMARY_MAX];
int s_summary_count = 0;
uint64_t s_summary_seq = 0;

CardDataWrite s_writes[CARD_DATA_WRITES_CAPACITY];
uint32_t s_next = 0;
uint64_t s_total = 0;

struct Watch {
    uint8_t byte;
    uint16_t card_state;
    uint8_t data_index;
    uint8_t slot;
};
Watch s_watch;

} // namespace

extern "C" {
int g_card_data_writes_armed = 0;
}

extern "C" void card_read_summary_record(uint32_t slot, uint8_t command, uint16_t sector,
                                         uint8_t checksum, uint32_t data_index, const uint8_t* data,
                                         TraceStamp at) {
    // A read dropped here does not advance the sequence, so a kept entry's seq equals its index.
    if (s_summary_count >= CARD_READ_SUMMARY_MAX) return;
    CardReadSummary& e = s_summaries[s_summary_count];
    std::memset(&e, 0, sizeof e);
    e.seq = s_summary_seq++;
    e.cycle = at.cycle;
    e.func = at.func;
    e.store_pc = at.store_pc;
    e.slot = static_cast<uint8_t>(slot);
    e.command = command;
    e.sector = sector;
    e.checksum = checksum;
    e.data_index = static_cast<uint8_t>(data_index);
    e.dest = 0;
    // The source must hold at least 16 bytes; with null the entry keeps the zeros set above.
    if (data) std::memcpy(e.data, data, sizeof e.data);
    ++s_summary_count;
}

extern "C" int card_read_summary_get(const CardReadSummary** out) {
    if (out) *out = s_summaries;
    return s_summary_count;
}

extern "C" void card_read_summary_reset(void) {
    std::memset(s_summaries, 0, sizeof s_summaries);
    s_summary_count = 0;
    s_summary_seq = 0;
}

extern "C" void card_read_summary_set_dest(uint32_t address) {
    if (s_summary_count > 0) s_summaries[s_summary_count - 1].dest = address;
}

extern "C" void card_data_writes_arm(uint8_t byte, uint32_t card_state, uint32_t data_index,
                                     uint32_t slot) {
    // Arming again before a match replaces the pending watch.
    s_watch = {byte, static_cast<uint16_t>(card_state), static_cast<uint8_t>(data_index),
               static_cast<uint8_t>(slot)};
    g_card_data_writes_armed = 1;
}

extern "C" int card_data_writes_check(uint32_t address, uint32_t value, uint32_t width,
                                      TraceStamp at) {
    // Only the low byte is compared: a store of 0x12345641 matches a watched 0x41, one of
    // 0x41000000 does not.
    if (__builtin_expect(!g_card_data_writes_armed, 1) || (value & 0xFF) != s_watch.byte) return 0;
    CardDataWrite& e = s_writes[s_next];
    e.seq = s_total++;
    e.cycle = at.cycle;
    e.address = address;
    e.store_pc = at.store_pc;
    e.func = at.func;
    e.value = value;
    e.card_state = s_watch.card_state;
    e.data_index = s_watch.data_index;
    e.width = static_cast<uint8_t>(width);
    e.slot = s_watch.slot;
    // The index stays equal to s_total % capacity. After 4097 records it is 1, the slot of the
    // oldest record and the next to be overwritten.
    s_next = (s_next + 1) % CARD_DATA_WRITES_CAPACITY;
    g_card_data_writes_armed = 0;
    return 1;
}

extern "C" int card_data_writes_get(const CardDataWrite** ring, uint64_t* total,
                                    uint32_t* next_index) {
    if (ring) *ring = s_writes;
    if (total) *total = s_total;
    if (next_index) *next_index = s_next;
    const uint64_t capacity = CARD_DATA_WRITES_CAPACITY;
    // Below capacity the records start at slot 0; from then on the oldest is at next_index.
    return static_cast<int>(s_total < capacity ? s_total : capacity);
}

extern "C" void card_data_writes_reset(void) {
    std::memset(s_writes, 0, sizeof s_writes);
    s_total = 0;
    s_next = 0;
    g_card_data_writes_armed = 0;
}
