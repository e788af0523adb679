// Debug commands over the serial port: registers and protocol counters, the two card slots, a
// card image's bytes, the acknowledge audit, the pacing model and the port's byte trace; and the
// commands whose rings this build does not keep, which answer empty.
#include "debug/device_commands.h"

#include "debug/debug_server_reply.h"
#include "debug/reply_builder.h"
#include "debug/request_keys.h"
#include "input/memcard.h"
#include "input/sio.h"
#include "input/sio_internal.h"

#include <cstring>
#include <new>

namespace {

using ull = unsigned long long;
// 131,072 bytes, the size of one card image. It bounds both the offset and the length in
// handle_card_buffer_dump.
constexpr uint32_t kCardBytes = 0x20000;

// The error text goes into the JSON as it stands, without escaping, so pass only plain words with
// no quote, backslash or control byte.
void send_error(int id, const char* error) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, error);
}

// Length of the valid UTF-8 sequence at s, 0 when the bytes there are not one.
int utf8_length(const unsigned char* s) {
    const unsigned char c = s[0];
    // The lead byte gives the length. C0 and C1 are left out because they could only start
    // overlong forms, and a stray continuation byte (80 to BF) gives 0.
    int n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
    // F5 to FF fall into the three-byte case above, so they have to be turned away here by value.
    if (c >= 0xF5 || n == 0) return 0;
    // The loop ends at the first byte that is not a continuation byte. The string's closing zero
    // is such a byte, so a sequence cut short at the end is never read past its terminator.
    for (int i = 1; i < n; ++i)
        if ((s[i] & 0xC0) != 0x80) return 0;
    // E0 followed by less than A0 is an overlong form, and ED followed by A0 or more encodes a
    // surrogate (D800 to DFFF). Neither is valid UTF-8.
    if (n == 3 && ((c == 0xE0 && s[1] < 0xA0) || (c == 0xED && s[1] >= 0xA0))) return 0;
    // F0 followed by less than 90 is overlong, and F4 followed by 90 or more lies beyond U+10FFFF.
    if (n == 4 && ((c == 0xF0 && s[1] < 0x90) || (c == 0xF4 && s[1] >= 0x90))) return 0;
    return n;
}

// A card file path as JSON string content in a 1,024-byte area: control bytes as \u00XX, quote
// and backslash escaped, and a byte that is not valid UTF-8 as \uFFFD so the reply stays
// readable JSON. Stops before an escape or sequence that would not fit.
void escape_path(const char* path, char out[1024]) {
    // n counts the characters written and never passes 1023, which leaves room for the closing
    // zero in the last byte.
    size_t n = 0;
    // A null path is treated as an empty one, so the caller still gets a terminated string.
    const unsigned char* s = reinterpret_cast<const unsigned char*>(path ? path : "");
    while (*s && n < 1023) {
        const unsigned char c = *s;
        if (c < 0x20) {
            // The escape takes six characters and snprintf adds a zero, seven bytes in all. From n
            // = 1017 they fill 1017 to 1023 exactly; from 1018 they would not fit.
            if (n >= 1018) break;
            std::snprintf(out + n, 7, "\\u00%02X", c);
            n += 6;
            ++s;
        } else if (c == '"' || c == '\\') {
            // Both characters go in or neither does, since a lone backslash at the end would
            // escape the closing quote of the JSON string. The last n that fits is 1021.
            if (n >= 1022) break;
            out[n++] = '\\';
            out[n++] = char(c);
            ++s;
        } else if (c < 0x80) {
            out[n++] = char(c);
            ++s;
        } else if (const int len = utf8_length(s)) {
            // A sequence is copied whole or not at all, so truncation never splits a character.
            if (n + size_t(len) > 1023) break;
            std::memcpy(out + n, s, size_t(len));
            n += size_t(len);
            s += len;
        } else {
            if (n >= 1018) break;
            std::memcpy(out + n, "\\uFFFD", 6);
            n += 6;
            // Only the one bad byte is skipped. The next byte is tested afresh, so a valid
            // character right after it is kept.
            ++s;
        }
    }
    out[n] = 0;
}

char printable(uint8_t c) {
    return c >= 32 && c <= 126 ? char(c) : '?';
}

// Writes one trace entry as a JSON object without any separator; handle_sio_trace and
// handle_sio_trace_window put the comma before each entry but the first.
void send_sio_trace_entry(const SioTraceEntry& e) {
    debug_server_send_fmt(
        "{\"seq\":%u,\"tx\":\"0x%02X\",\"rx\":\"0x%02X\",\"mc_pre\":%d,\"mc_post\":%d,"
        "\"dev_pre\":%d,\"dev_post\":%d,\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\",\"abort\":%d,"
        "\"irq_cd\":%d,\"in_exc\":%d,\"ctr\":%d,\"sr\":\"0x%08X\",\"slot0\":%d,\"slot1\":%d}",
        e.seq, e.sent, e.received, e.mc_state_before, e.mc_state_after, e.device_before,
        e.device_after, e.ctrl, e.func, e.abort, e.countdown, e.in_exception, e.ram_7514, e.sr,
        e.saved_state_port1, e.saved_state_port2);
}

} // namespace

// Gathers the values through one getter call each and answers in a single object. The masks with
// 0xFF and 0xFFFF matter because %02X and %04X set only a minimum width and would print more
// digits for a larger value.
extern "C" void handle_sio_state(int id, const char*) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\","
        "\"sio_rx\":\"0x%02X\",\"pad_buttons\":\"0x%04X\",\"mc_probes\":%d,\"mc_acks\":%d,"
        "\"mc_cmds\":%d,\"mc_reads\":%d,\"mc_read_done\":%d,\"mc_last_caller\":\"0x%08X\","
        "\"mc_aborts\":%d,\"mc_abort_state\":%d,\"mc_abort_ctrl\":\"0x%04X\",\"mc_max_state\":%d,"
        "\"tx_writes\":%d,\"tx_gated\":%d,\"last_ctrl_on_tx\":\"0x%04X\"}",
        id, sio_peek_stat(), sio_peek_ctrl(), sio_peek_rx_data() & 0xFFu, sio_get_pad_buttons(),
        sio_get_mc_probe_count(), sio_get_mc_ack_count(), sio_get_mc_cmd_count(),
        sio_get_mc_read_count(), sio_get_mc_read_done(), uint32_t(sio_get_mc_last_caller()),
        sio_get_mc_abort_count(), sio_get_mc_abort_state(),
        uint32_t(sio_get_mc_abort_ctrl()) & 0xFFFFu, sio_get_mc_max_state(), sio_get_tx_writes(),
        sio_get_tx_gated(), uint32_t(sio_get_last_ctrl_on_tx()) & 0xFFFFu);
}

extern "C" void handle_mc_status(int id, const char*) {
    char path[2][1024];
    uint8_t magic[2][2] = {};
    int32_t present[2] = {}, dirty[2] = {};
    for (uint32_t slot = 0; slot < 2; ++slot) {
        // Declared inside the loop so that each slot starts from null: if no path is set, the slot
        // shows an empty one and not its neighbour's.
        const char* p = nullptr;
        memcard_debug_info(slot, &p, magic[slot], &present[slot], &dirty[slot]);
        escape_path(p, path[slot]);
    }
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"slot0\":{\"present\":%s,\"dirty\":%s,\"path\":\"%s\","
        "\"magic\":\"%c%c\",\"magic_hex\":\"%02X%02X\"},\"slot1\":{\"present\":%s,\"dirty\":%s,"
        "\"path\":\"%s\",\"magic\":\"%c%c\",\"magic_hex\":\"%02X%02X\"}}",
        id, present[0] ? "true" : "false", dirty[0] ? "true" : "false", path[0],
        printable(magic[0][0]), printable(magic[0][1]), magic[0][0], magic[0][1],
        present[1] ? "true" : "false", dirty[1] ? "true" : "false", path[1], printable(magic[1][0]),
        printable(magic[1][1]), magic[1][0], magic[1][1]);
}

// Checks the request, trims the length to the end of the image, reads into a string and sends the
// bytes as hex. The len in the reply is the number of bytes actually read, which may be less than
// was asked for.
extern "C" void handle_card_buffer_dump(int id, const char* line) {
    const long slot = request_key_long(line, "slot", 0);
    const long offset = request_key_long(line, "offset", 0);
    long len = request_key_long(line, "len", 256);
    if (slot != 0 && slot != 1) return send_error(id, "bad slot");
    // An offset equal to the image size passes this test. The length is then trimmed to 0, no read
    // is made, and the reply is the "slot empty or read failed" error.
    if (offset < 0 || offset > long(kCardBytes)) return send_error(id, "bad offset");
    if (len <= 0) return send_error(id, "bad len");
    // Capping the length before the sum below keeps that sum at 0x40000 or less, so even a huge
    // len cannot overflow a 32-bit long.
    if (len > long(kCardBytes)) len = kCardBytes;
    // With offset 0x1FF80 and len 256, the sum is 0x20080 and len becomes 128.
    if (offset + len > long(kCardBytes)) len = long(kCardBytes) - offset;
    try {
        std::string bytes(size_t(len), '\0');
        const uint32_t got =
            len > 0 ? memcard_debug_read_buffer(uint32_t(slot), uint32_t(offset), uint32_t(len),
                                                reinterpret_cast<uint8_t*>(&bytes[0]))
                    : 0;
        if (got == 0) return send_error(id, "slot empty or read failed");
        // Each byte takes two hex digits, and the extra 128 covers the fields around them. The
        // reply is built whole before it is sent, so running out of memory while building can
        // still be answered with an error.
        ReplyBuilder r(size_t(got) * 2 + 128);
        r.add("{\"id\":%d,\"ok\":true,\"slot\":%d,\"offset\":%d,\"len\":%d,\"hex\":\"", id,
              int(slot), int(offset), int(got));
        // The cast to uint8_t is needed where char is signed: 0x80 would otherwise be widened as a
        // negative number and print as ffffff80.
        for (uint32_t i = 0; i < got; ++i)
            r.add("%02x", uint8_t(bytes[i]));
        r.raw("\"}");
        debug_server_send_line(r.text().c_str());
    } catch (const std::bad_alloc&) {
        send_error(id, "alloc failed");
    }
}

// Sends the audit in pieces: the opening fields, one object for each of the three kinds of device,
// then the closing braces. An early return in between would leave the client with broken JSON.
extern "C" void handle_sio_arm_audit(int id, const char*) {
    SioCardArmAudit a{};
    sio_get_card_arm_audit(&a);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"countdown_after_last_card\":%d,\"by_device\":{",
                          id, sio_get_card_arm_countdown_after());
    // names and rows are matched by index, so a new kind of device must be added to both in the
    // same place, and the loop bound raised with them.
    const char* names[3] = {"card", "pad", "none"};
    const uint32_t* rows[3] = {a.card, a.pad, a.none};
    for (int d = 0; d < 3; ++d) {
        if (d) debug_server_send_line(",");
        // Each row must hold at least seven values: 0 to 3 are counters, 4 to 6 are register
        // values cut to 16 bits for printing.
        const uint32_t* v = rows[d];
        debug_server_send_fmt("\"%s\":{\"tx_total\":%u,\"armed\":%u,\"no_ack\":%u,"
                              "\"no_ackirqen\":%u,\"ctrl_last\":\"0x%04X\","
                              "\"stat_pre_last\":\"0x%04X\",\"stat_post_last\":\"0x%04X\"}",
                              names[d], v[0], v[1], v[2], v[3], v[4] & 0xFFFFu, v[5] & 0xFFFFu,
                              v[6] & 0xFFFFu);
    }
    debug_server_send_fmt("}}\n");
}

extern "C" void handle_sio_burst_stats(int id, const char*) {
    uint64_t s[10] = {}; // eight counters, the last break reason, room to the 80-byte record
    sio_get_burst_stats(s);
    // Any code other than 1, 2 or 3 is reported as n/a, including the 0 the array starts with.
    const char* reason = s[8] == 1   ? "idle"
                         : s[8] == 2 ? "mode_clear"
                         : s[8] == 3 ? "capped"
                                     : "n/a";
    // The counters are printed strictly by position, so the field names here must stay in the
    // order in which sio_get_burst_stats fills the array.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"calls\":%llu,\"iters_total\":%llu,\"iter_max\":%llu,"
        "\"break_idle\":%llu,\"break_mode_clear\":%llu,\"break_capped\":%llu,"
        "\"fires_in_burst\":%llu,\"last_iters\":%llu,\"last_break_reason\":\"%s\"}\n",
        id, ull(s[0]), ull(s[1]), ull(s[2]), ull(s[3]), ull(s[4]), ull(s[5]), ull(s[6]), ull(s[7]),
        reason);
}

// Reports a snapshot of the pacing model. timing_active is the exception: it is read from the
// global g_sio_timing_active and not from the snapshot.
extern "C" void handle_pace_state(int id, const char*) {
    SioPaceState p{};
    sio_get_pace_state(&p);
    const char* owner = p.bus_owner == 0   ? "none"
                        : p.bus_owner == 1 ? "card"
                        : p.bus_owner == 2 ? "pad"
                                           : "unknown";
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"sio_model\":\"%s\",\"sio_quantum_cycles\":%llu,"
        "\"timing_active\":%d,\"shift_active\":%llu,\"shift_remaining\":%llu,"
        "\"tx_buffered\":%llu,\"ack_active\":%llu,\"ack_remaining\":%llu,\"bus_owner\":\"%s\","
        "\"bus_byte_index\":%llu,\"tx_writes_buffered\":%llu,\"tx_writes_dropped_busy\":%llu,"
        "\"tx_writes_dropped_cross_device\":%llu,\"tx_buffer_promoted\":%llu,"
        "\"tx_buffer_promoted_during_card\":%llu,\"pad_byte_processed_in_card_data\":%llu,"
        "\"cross_device_pad_during_card\":%llu}\n",
        id, p.sio_model ? "cycle_paced" : "access_legacy", ull(p.sio_quantum_cycles),
        g_sio_timing_active, ull(p.shift_active), ull(p.shift_remaining), ull(p.tx_buffered),
        ull(p.ack_active), ull(p.ack_remaining), owner, ull(p.bus_byte_index),
        ull(p.tx_writes_buffered), ull(p.tx_writes_dropped_busy),
        ull(p.tx_writes_dropped_cross_device), ull(p.tx_buffer_promoted),
        ull(p.tx_buffer_promoted_during_card), ull(p.pad_byte_processed_in_card_data),
        ull(p.cross_device_pad_during_card));
}

// Sends the newest entries, oldest first. The count is held between 1 and the ring size and then
// cut to what has been recorded, so an empty ring gives an empty list.
extern "C" void handle_sio_trace(int id, const char* line) {
    const int32_t count = request_key_clamped(line, "count", 64, 1, SIO_TRACE_RING);
    void* base = nullptr;
    int32_t idx = 0;
    const uint32_t total = sio_get_trace(&base, &idx);
    const auto* ring = static_cast<const SioTraceEntry*>(base);
    const uint32_t shown = total < uint32_t(count) ? total : uint32_t(count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"count\":%d,\"entries\":[", id,
                          total, int(shown));
    // idx is the slot after the newest entry. With idx 2 and 5 entries to show, the unsigned
    // difference wraps, and adding the ring size brings it to the third slot from the end; the
    // walk then goes on through slots 0 and 1.
    const uint32_t start = (uint32_t(idx) - shown + SIO_TRACE_RING) % SIO_TRACE_RING;
    for (uint32_t i = 0; i < shown; ++i) {
        if (i) debug_server_send_line(",");
        send_sio_trace_entry(ring[(start + i) % SIO_TRACE_RING]);
    }
    debug_server_send_fmt("]}\n");
}

// The port numbers its bytes from 1 (the byte sequence the transaction and interrupt records
// name), so byte n sits in slot (n - 1) mod the ring's size and the window runs over those
// numbers.
extern "C" void handle_sio_trace_window(int id, const char* line) {
    // The default of -1 makes a missing key and a negative number end in the same error below.
    const long seq = request_key_long(line, "seq", -1);
    long before = request_key_long(line, "before", 8);
    long after = request_key_long(line, "after", 16);
    if (seq < 0) return send_error(id, "missing seq");
    // Zero counts as not given, so a client cannot ask for an empty side of the window; the
    // smallest is 1.
    if (before <= 0) before = 8;
    if (after <= 0) after = 16;
    void* base = nullptr;
    const uint32_t total = sio_get_trace(&base, nullptr);
    const auto* ring = static_cast<const SioTraceEntry*>(base);
    // The lowest number still held. Once 10 bytes more than the ring size have been recorded,
    // numbers 1 to 10 are overwritten and the oldest is 11. It is 0 when nothing has been
    // recorded.
    const uint64_t oldest = total > SIO_TRACE_RING ? uint64_t(total) - SIO_TRACE_RING + 1
                            : total                ? 1
                                                   : 0;
    // The test avoids an unsigned underflow: seq 5 with before 8 gives 0, which is then raised to
    // the oldest number.
    uint64_t lo = uint64_t(seq) > uint64_t(before) ? uint64_t(seq) - uint64_t(before) : 0;
    if (lo < oldest) lo = oldest;
    // The sum is made in 64 bits so that a large seq and after do not overflow.
    uint64_t hi = uint64_t(seq) + uint64_t(after);
    if (hi > total) hi = total;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%u,\"oldest\":%u,\"seq\":%d,\"entries\":[", id, total,
        uint32_t(oldest), int32_t(seq > INT32_MAX ? INT32_MAX : seq));
    int emitted = 0;
    // A window that lies wholly in overwritten or future numbers ends up with lo above hi, and the
    // list is empty. Testing total keeps the loop off the ring when nothing has been recorded.
    for (uint64_t n = lo; total && n >= 1 && n <= hi; ++n) {
        const SioTraceEntry& e = ring[(n - 1) % SIO_TRACE_RING];
        // An entry is sent only if its slot really holds number n. Entries can therefore be
        // skipped, which is why the comma and the final count go by emitted and not by n.
        if (e.seq != uint32_t(n)) continue;
        if (emitted) debug_server_send_line(",");
        send_sio_trace_entry(e);
        ++emitted;
    }
    debug_server_send_fmt("],\"emitted\":%d}\n", emitted);
}

// The commands below keep their reply shapes for clients; this build keeps no ring for them.

extern "C" void handle_chain_trace(int id, const char* line) {
    (void)request_key_long(line, "count", 64);
    // The reply is fixed; a count in the request changes nothing. The zeros are written as 0ull
    // because %llu takes a 64-bit argument.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%d,\"entries\":[]}",
                          id, 0ull, 0);
}

// Takes no parameters and sends the fixed empty list in two pieces.
extern "C" void handle_sio_pc_trace(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%d,\"entries\":[",
                          id, 0ull, 0);
    debug_server_send_fmt("]}\n");
}

namespace {

// Shared answer of handle_sio_pc_window and handle_sio_ctrl_reg_window. A missing or negative
// byte_seq is still an error; otherwise the number is echoed, capped at INT32_MAX, with an empty
// list.
void empty_byte_window(int id, const char* line) {
    const long byte_seq = request_key_long(line, "byte_seq", -1);
    if (byte_seq < 0) return send_error(id, "missing byte_seq");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,"
                          "\"byte_seq\":%d,\"entries\":[",
                          id, 0ull, 0ull, int32_t(byte_seq > INT32_MAX ? INT32_MAX : byte_seq));
    debug_server_send_fmt("],\"emitted\":%d}\n", 0);
}

} // namespace

extern "C" void handle_sio_pc_window(int id, const char* line) {
    empty_byte_window(id, line);
}

// Always an empty list with zero totals, whatever the request holds.
extern "C" void handle_sio_ctrl_reg_trace(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[",
                          id, 0ull, 0ull);
    debug_server_send_fmt("]}\n");
}

// Still insists on byte_seq, unlike handle_sio_ctrl_reg_trace.
extern "C" void handle_sio_ctrl_reg_window(int id, const char* line) {
    empty_byte_window(id, line);
}

// There is nothing to clear, so this only confirms.
extern "C" void handle_sio_ctrl_reg_clear(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}
