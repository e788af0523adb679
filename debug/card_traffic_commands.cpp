// Debug commands over memory-card traffic on the serial port: the card transactions, the read
// summary, the data-write watch and the hand-off ring; the card byte trace keeps nothing in this
// build and answers empty.
#include "debug/device_commands.h"

#include "trace/card_data_writes.h"
#include "debug/card_txn_json.h"
#include "debug/debug_server_reply.h"
#include "debug/json_request.h"
#include "debug/reply_builder.h"
#include "debug/request_keys.h"
#include "input/sio.h"

namespace {

using ull = unsigned long long;

// The kind is the index into the table, so the order of the names is fixed by the numbers the ring
// stores. The bound 11 repeats the table's length by hand: a name added at the end is reached only
// once the bound grows too. Kind 0 and a kind past the end both give "?".
const char* handoff_kind(uint8_t kind) {
    static const char* const kNames[] = {"?",
                                         "probe_abort",
                                         "b7_set",
                                         "b7_clear",
                                         "tx",
                                         "card_ack",
                                         "unstick",
                                         "select_flush_ack",
                                         "ack_deferred_istat7",
                                         "nest_irq_pulse",
                                         "b7_hold"};
    return kind < 11 ? kNames[kind] : "?";
}

} // namespace

// The reply keeps the shape of a real dump: "count" echoes the clamped request, not the number of
// entries, while the total is fixed at 0.
extern "C" void handle_card_trace_dump(int id, const char* line) {
    const int32_t count = request_key_clamped(line, "count", 200, 0, 65536);
    char text[32];
    // Only tells whether either address key was found as a string. The text itself is not used,
    // and the second key is looked up only if the first is missing.
    const bool filtered = json_get_str(line, "addr_lo", text, sizeof text) ||
                          json_get_str(line, "addr_hi", text, sizeof text);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%d,\"filtered\":%d,\"entries\":[", id,
        0ull, count, filtered ? 1 : 0);
    debug_server_send_fmt("]}\n");
}

// Lists closed transactions from oldest to newest and then the open one. A slot of -1, the
// default, accepts every slot.
extern "C" void handle_card_txn_dump(int id, const char* line) {
    const int32_t count = request_key_clamped(line, "count", 16, 1, SIO_TXN_RING);
    const int32_t slot = request_key_clamped(line, "slot", -1, -1, 255);
    void* base = nullptr;
    int32_t next = 0, open = 0;
    const uint32_t closed = sio_get_card_txns(&base, &next, &open);
    const auto* ring = static_cast<const SioCardTxn*>(base);
    // The window is cut before the slot filter runs, so a request for 16 entries looks at the last
    // 16 closed transactions and may list fewer. "count" in the head is this window; "emitted" at
    // the end is what was listed.
    const uint32_t n = closed < uint32_t(count) ? closed : uint32_t(count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total_closed\":%u,\"open\":%s,"
                          "\"slot_filter\":%d,\"count\":%d,\"entries\":[",
                          id, closed, open ? "true" : "false", slot, int(n));
    int emitted = 0;
    // Steps back n places from next, wrapping at the ring's end. Next 3 and n 5 give SIO_TXN_RING
    // - 2, and the walk then ends at index 2. Adding the ring size before subtracting keeps the
    // unsigned value from passing below zero, as n is at most SIO_TXN_RING.
    const uint32_t start = (uint32_t(next) + SIO_TXN_RING - n) % SIO_TXN_RING;
    for (uint32_t i = 0; i < n; ++i) {
        const SioCardTxn& t = ring[(start + i) % SIO_TXN_RING];
        if (slot >= 0 && t.slot != uint32_t(slot)) continue;
        // The comma depends on what was sent, not on i, because the filter may have skipped the
        // first entries.
        if (emitted) debug_server_send_line(",");
        emit_card_txn_json(&t, 0);
        ++emitted;
    }
    // The open transaction comes on top of the window, so "emitted" can be one more than "count".
    if (const SioCardTxn* live = sio_get_card_txn_live();
        live && (slot < 0 || live->slot == uint32_t(slot))) {
        if (emitted) debug_server_send_line(",");
        emit_card_txn_json(live, 1);
        ++emitted;
    }
    debug_server_send_fmt("],\"emitted\":%d}\n", emitted);
}

extern "C" void handle_card_read_summary(int id, const char*) {
    const CardReadSummary* rows = nullptr;
    const int n = card_read_summary_get(&rows);
    ReplyBuilder r(16384);
    r.add("{\"id\":%d,\"ok\":true,\"count\":%u,\"cap\":%d,\"entries\":[", id, unsigned(n),
          CARD_READ_SUMMARY_MAX);
    // A new row starts only while at least 513 of the 16384 given to the builder are unused, which
    // leaves room for the row and the closing brackets. "count" was already written and still
    // shows the number the log reported.
    for (int i = 0; i < n && i < CARD_READ_SUMMARY_MAX && r.size() <= 15871; ++i) {
        const CardReadSummary& s = rows[i];
        // Sixteen bytes at two digits each, plus the terminator. Each snprintf writes its own
        // terminator, which the next pair overwrites.
        char peek[33];
        for (int b = 0; b < 16; ++b)
            std::snprintf(peek + 2 * b, 3, "%02X", s.data[b]);
        r.add("%s{\"seq\":%llu,\"cyc\":%llu,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":%u,"
              "\"checksum\":\"0x%02X\",\"data_idx\":%u,\"current_func\":\"0x%08X\","
              "\"last_store_pc\":\"0x%08X\",\"dest_ram\":\"0x%08X\",\"data_peek\":\"%s\"}",
              i ? "," : "", ull(s.seq), ull(s.cycle), s.slot, s.command, s.sector, s.checksum,
              s.data_index, s.func, s.store_pc, s.dest, peek);
    }
    r.raw("]}");
    // The finished text goes through "%s" so that it is not itself read as a format string.
    debug_server_send_fmt("%s", r.text().c_str());
}

extern "C" void handle_card_read_summary_reset(int id, const char*) {
    card_read_summary_reset();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}

extern "C" void handle_card_data_writes(int id, const char* line) {
    const int32_t count = request_key_clamped(line, "count", 256, 1, CARD_DATA_WRITES_CAPACITY);
    const CardDataWrite* ring = nullptr;
    uint64_t total = 0;
    uint32_t next = 0;
    const int held = card_data_writes_get(&ring, &total, &next);
    // The request is cut to what the ring holds, so an empty ring gives n 0 and an empty list.
    const int n = held < count ? held : count;
    ReplyBuilder r(65536);
    r.add("{\"id\":%d,\"ok\":true,\"total_seq\":%llu,\"avail\":%u,\"count\":%d,\"entries\":[", id,
          ull(total), unsigned(held), n);
    // Index of the oldest entry wanted: next 2 and n 4 give the capacity minus 2. n is at most the
    // capacity, so the sum cannot wrap below zero.
    const uint32_t start =
        (next + CARD_DATA_WRITES_CAPACITY - uint32_t(n)) % CARD_DATA_WRITES_CAPACITY;
    // Stops adding entries once fewer than 513 of the 65536 are left, which keeps space for the
    // closing brackets.
    for (int i = 0; i < n && r.size() < 65024; ++i) {
        const CardDataWrite& w = ring[(start + uint32_t(i)) % CARD_DATA_WRITES_CAPACITY];
        r.add("%s{\"seq\":%llu,\"cyc\":%llu,\"addr\":\"0x%08X\",\"value\":\"0x%08X\",\"width\":%u,"
              "\"mc_state\":%u,\"mc_idx\":%u,\"slot\":%u,\"store_pc\":\"0x%08X\","
              "\"func\":\"0x%08X\"}",
              i ? "," : "", ull(w.seq), ull(w.cycle), w.address, w.value, w.width, w.card_state,
              w.data_index, w.slot, w.store_pc, w.func);
    }
    r.raw("]}");
    debug_server_send_fmt("%s", r.text().c_str());
}

extern "C" void handle_card_data_writes_reset(int id, const char*) {
    card_data_writes_reset();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}

extern "C" void handle_card_handoff(int id, const char* line) {
    // The key has no limits of its own here; the two steps below bring it into the range from 0 to
    // the entries held.
    const int32_t count = request_key_clamped(line, "count", 64, INT32_MIN, INT32_MAX);
    int32_t next = 0, written = 0;
    const SioCardHandoffEntry* ring = sio_get_card_handoff(&next, &written);
    const int32_t cap = sio_card_handoff_cap();
    const int32_t held = written < cap ? written : cap;
    int32_t n = count < held ? count : held;
    if (n < 0) n = 0;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"armed\":%d,\"total\":%d,\"count\":%d,\"entries\":[", id,
        sio_card_handoff_armed(), written, n);
    // The remainder of a negative number is negative in C++, hence the second addition and
    // remainder. With cap 64, next 3 and n 10, -7 becomes 57, and the walk covers 57 to 63 and
    // then 0 to 2.
    const int32_t start = ((next - n) % cap + cap) % cap;
    for (int32_t i = 0; i < n; ++i) {
        const SioCardHandoffEntry& e = ring[(start + i) % cap];
        if (i) debug_server_send_line(",");
        debug_server_send_fmt("{\"kind\":\"%s\",\"byte\":\"0x%02X\",\"imask\":\"0x%03X\","
                              "\"pc\":\"0x%08X\",\"func\":\"0x%08X\",\"a6c10\":\"0x%08X\","
                              "\"b4e30\":\"0x%08X\",\"b4e38\":\"0x%08X\",\"cyc\":%llu}",
                              handoff_kind(e.kind), e.value, e.imask, e.store_pc, e.func, e.a6c10,
                              e.b4e30, e.b4e38, ull(e.cycle));
    }
    debug_server_send_fmt("]}\n");
}
