/*
 * Keeps the latest events in a fixed ring and renders them as JSON for a file or a caller's
 * buffer. One running counter drives it: claiming takes its value as the sequence number, the low
 * bits of that number pick the slot, and both dumps count back from it to find their oldest
 * record. Slots carry no valid flag, so a reader has to work out from the counter which sequence
 * numbers are still held.
 */
#include "trace/event_ring.h"

#include "platform/lazy_array.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

platform::LazyArray<EventRingRecord, EVENT_RING_CAPACITY> s_ring;
uint64_t s_total = 0;

constexpr int kTailDefault = 256;
// A buffer of 600 bytes or less that fits the opening text gets the total and an empty events
// list, since the loop then stops before its first record.
constexpr int kTailReserve = 600;

} // namespace

// After the ring has wrapped, the slot still holds the old record's other fields, so the writer
// must set each of them.
extern "C" EventRingRecord* event_ring_claim(void) {
    const uint64_t s = s_total;
    s_total = s + 1;
    // The mask acts as a modulo because the capacity is a power of two: sequence 65537 lands in
    // slot 1, replacing record 1.
    EventRingRecord& r = s_ring[s & (EVENT_RING_CAPACITY - 1)];
    r.seq = s;
    return &r;
}

extern "C" void event_ring_clear(void) {
    s_total = 0;
    s_ring.clear();
}

extern "C" uint64_t event_ring_total(void) {
    return s_total;
}

extern "C" const EventRingRecord* event_ring_slot(uint64_t seq) {
    return &s_ring[seq & (EVENT_RING_CAPACITY - 1)];
}

// Indexed by EventRingKind, so the order must follow the enum; 0 and values past 10 give "NONE".
extern "C" const char* event_ring_kind_name(uint16_t kind) {
    static const char* const kNames[] = {"NONE",         "IRQ_DELIVER", "IRQ_GATE", "ISTAT_RAISE",
                                         "ISTAT_CHANGE", "DMA_KICK",    "DMA_DONE", "MODE",
                                         "DMA_SCHED",    "ENQ",         "DEQ"};
    return kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : "NONE";
}

extern "C" const char* event_ring_mode_name(uint8_t mode) {
    switch (mode) {
    case EVENT_RING_MODE_STATIC:
        return "STATIC";
    case EVENT_RING_MODE_NATIVE_OVERLAY:
        return "NATIVE_OVERLAY";
    case EVENT_RING_MODE_INTERP:
        return "INTERP";
    default:
        return "UNKNOWN";
    }
}

extern "C" int event_ring_format_record(const EventRingRecord* r, char* buf, size_t size) {
    const int n = std::snprintf(
        buf, size,
        "{\"seq\":%" PRIu64 ",\"cycle\":%" PRIu64 ",\"kind\":\"%s\",\"mode\":\"%s\","
        "\"pc\":\"0x%08X\",\"func\":\"0x%08X\",\"ovl\":\"0x%08X\",\"istat\":\"0x%08X\","
        "\"imask\":\"0x%08X\",\"detail\":%u,\"aux\":\"0x%08X\"}",
        r->seq, r->cycle, event_ring_kind_name(r->kind), event_ring_mode_name(r->mode), r->pc,
        r->func, r->ovl, r->istat, r->imask, unsigned(r->detail), r->aux);
    // snprintf returns the length the full text needs, so a cut record is reported as size - 1,
    // the characters stored. size must be at least 1.
    return n < 0 ? 0 : (static_cast<size_t>(n) < size ? n : static_cast<int>(size) - 1);
}

extern "C" int event_ring_dump_file(const char* path) {
    FILE* f = std::fopen(path ? path : "event_ring.json", "w");
    if (!f) return -1;
    const uint64_t t = s_total;
    // With 70000 records written, the oldest one still held is 70000 - 65536 = 4464.
    const uint64_t start = t > EVENT_RING_CAPACITY ? t - EVENT_RING_CAPACITY : 0;
    char line[512];
    std::fputs("[", f);
    for (uint64_t s = start; s < t; ++s) {
        event_ring_format_record(event_ring_slot(s), line, sizeof line);
        if (s != start) std::fputs(",\n", f);
        std::fputs(line, f);
    }
    std::fputs("]\n", f);
    std::fclose(f);
    return static_cast<int>(t - start);
}

extern "C" int event_ring_dump_json(char* buf, int size, int n) {
    if (!buf || size <= 0) return 0;
    if (n <= 0) n = kTailDefault;
    const uint64_t t = s_total;
    int len = std::snprintf(buf, size_t(size), "{\"total\":%" PRIu64 ",\"events\":[", t);
    if (len < 0 || len >= size) return 0;
    const uint64_t start = t > uint64_t(n) ? t - uint64_t(n) : 0;
    char one[512];
    for (uint64_t s = start; s < t; ++s) {
        const int k = event_ring_format_record(event_ring_slot(s), one, sizeof one);
        // Room for the record, its separator and the closing "]}" stays within the reserve.
        if (len >= size - kTailReserve || len + k + 1 >= size - 3) break;
        // The loop stops at a record that does not fit instead of skipping it, so start is the one
        // record without a comma before it.
        if (s != start) buf[len++] = ',';
        std::memcpy(buf + len, one, size_t(k));
        len += k;
    }
    buf[len++] = ']';
    buf[len++] = '}';
    buf[len] = 0;
    return len;
}
