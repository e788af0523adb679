// Debug commands about interrupts around the serial port and the guest kernel's event table:
// the SIO interrupt ring, the event control blocks in guest RAM, the event-walk ring and the
// interrupt-mask write trace.
#include "debug/device_commands.h"

#include "core/io_dispatch.h"
#include "core/memory.h"
#include "core/session_values.h"
#include "debug/debug_cpu.h"
#include "debug/debug_server_reply.h"
#include "debug/evcb_ring.h"
#include "debug/request_keys.h"
#include "input/sio.h"

namespace {

using ull = unsigned long long;

// Kept in the unnamed namespace, so it does not clash with the function of the same name in the
// serial port commands. The text is not escaped.
void send_error(int id, const char* error) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, error);
}

// Codes other than 1 and 2, 0 included, all read as unknown, and the record does not carry the
// number itself.
const char* irq_source(uint8_t src) {
    return src == 1 ? "card" : src == 2 ? "pad" : "unknown";
}

// Writes one record without a separator; both interrupt commands place the comma themselves, since
// their filters may skip records.
void send_irq_record(const SioIrqRingEntry& e) {
    debug_server_send_fmt(
        "{\"seq\":%u,\"src\":\"%s\",\"slot\":%u,\"delay\":%u,\"byte_seq\":%u,\"mc_state\":%u,"
        "\"active_device\":%u,\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\",\"counter_7514\":%u,"
        "\"i_stat_before\":\"0x%08X\",\"i_stat_after\":\"0x%08X\"}",
        e.seq, irq_source(e.source), e.slot, e.delay, e.byte_seq, e.mc_state, e.device, e.ctrl,
        e.func, e.ram_7514, e.istat_before, e.istat_after);
}

// Guest RAM read as the guest's kernel laid it out, without the bookkeeping of a guest load, so
// a query never changes what the running game does.
uint32_t ram_word(uint32_t offset) {
    // Drops the segment bits of a guest address, so 0x80000120 and 0x120 read the same word. The
    // mask works only while PSX_RAM_SIZE is a power of two.
    offset &= PSX_RAM_SIZE - 1;
    uint32_t v = 0;
    // Puts the word together from its lowest byte up: 78 56 34 12 in RAM gives 0x12345678. Each
    // index is masked again, so a word at the very end wraps to the start and stays inside the
    // array.
    for (uint32_t i = 0; i < 4; ++i)
        v |= uint32_t(ram[(offset + i) & (PSX_RAM_SIZE - 1)]) << (8 * i);
    return v;
}

} // namespace

// Takes the newest records and then applies the source filter to them. With a filter, emitted can
// be lower than shown, because older matches are not fetched to make up the number.
extern "C" void handle_sio_irq_dump(int id, const char* line) {
    const int32_t count = request_key_clamped(line, "count", 64, 1, SIO_IRQ_RING);
    // -1, the default, means no filter; 0 is a real filter value.
    const int32_t src = request_key_clamped(line, "src", -1, -1, 255);
    void* base = nullptr;
    int32_t next = 0;
    const uint32_t total = sio_get_irq_ring(&base, &next);
    const auto* ring = static_cast<const SioIrqRingEntry*>(base);
    const uint32_t shown = total < uint32_t(count) ? total : uint32_t(count);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%u,\"shown\":%d,\"src_filter\":%d,\"entries\":[", id,
        total, int(shown), src);
    int emitted = 0;
    // next is the slot after the newest record. The ring size is added before the subtraction, and
    // shown never exceeds it, so the result cannot go below zero.
    const uint32_t start = (uint32_t(next) + SIO_IRQ_RING - shown) % SIO_IRQ_RING;
    for (uint32_t i = 0; i < shown; ++i) {
        const SioIrqRingEntry& e = ring[(start + i) % SIO_IRQ_RING];
        if (src >= 0 && e.source != uint32_t(src)) continue;
        if (emitted) debug_server_send_line(",");
        send_irq_record(e);
        ++emitted;
    }
    debug_server_send_fmt("],\"emitted\":%d}\n", emitted);
}

// Finds records by the byte number stored in them and not by their place in the ring, so it looks
// through everything still held. With byte_seq 100 and the default sides, it sends records for
// bytes 92 to 116.
extern "C" void handle_sio_irq_window(int id, const char* line) {
    const long byte_seq = request_key_long(line, "byte_seq", -1);
    if (byte_seq < 0 || byte_seq > long(UINT32_MAX)) return send_error(id, "missing byte_seq");
    // Zero is allowed here, unlike in handle_sio_trace_window: with both sides 0, only records of
    // exactly that byte are sent.
    const uint64_t before = uint64_t(request_key_clamped(line, "before", 8, 0, INT32_MAX));
    const uint64_t after = uint64_t(request_key_clamped(line, "after", 16, 0, INT32_MAX));
    const int32_t src = request_key_clamped(line, "src", -1, -1, 255);
    void* base = nullptr;
    int32_t next = 0;
    const uint32_t total = sio_get_irq_ring(&base, &next);
    const auto* ring = static_cast<const SioIrqRingEntry*>(base);
    const uint32_t available = total < SIO_IRQ_RING ? total : uint32_t(SIO_IRQ_RING);
    const uint64_t at = uint64_t(byte_seq);
    const uint64_t hi = at + after;
    const uint64_t lo = before < at ? at - before : 0; // no lower end otherwise
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"available\":%u,\"byte_seq\":%d,"
                          "\"src_filter\":%d,\"entries\":[",
                          id, total, available, int32_t(at > INT32_MAX ? INT32_MAX : at), src);
    int emitted = 0;
    const uint32_t start = (uint32_t(next) + SIO_IRQ_RING - available) % SIO_IRQ_RING;
    for (uint32_t i = 0; i < available; ++i) {
        const SioIrqRingEntry& e = ring[(start + i) % SIO_IRQ_RING];
        // The scan goes on after a record outside the range, so it does not rely on the byte
        // numbers being in order, and several records with the same number are all sent.
        if (e.byte_seq > hi || e.byte_seq < lo) continue;
        if (src >= 0 && e.source != uint32_t(src)) continue;
        if (emitted) debug_server_send_line(",");
        send_irq_record(e);
        ++emitted;
    }
    debug_server_send_fmt("],\"emitted\":%d}\n", emitted);
}

// Reads the event table from guest RAM at the moment of the call and adds a few CPU registers and
// kernel words. The reply is sent in pieces, so the one error exit comes before the first of them.
extern "C" void handle_evcb_snapshot(int id, const char*) {
    const CPUState* cpu = debug_cpu_ptr;
    if (!cpu) return send_error(id, "no cpu ptr");
    // Low RAM holds the table's address at 0x120 and its size in bytes at 0x124.
    const uint32_t table = ram_word(0x120), size = ram_word(0x124);
    // Each block is 28 bytes, so a size of 112 gives 4 entries. The cap keeps a garbage size from
    // producing an enormous reply.
    uint32_t entry_count = size / 28;
    if (entry_count > EVCB_RING_MAX_BLOCKS) entry_count = EVCB_RING_MAX_BLOCKS;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"snapshot\":", id);
    // This snapshot has no place in a ring: both sequence fields carry 18446744073709551615 and
    // the tag is fixed. Registers 4, 5 and 2 are a0, a1 and v0 in the MIPS convention.
    debug_server_send_fmt(
        "{\"seq\":%llu,\"fn_entry_seq\":%llu,\"tag\":\"%s\",\"evcb_base\":\"0x%08X\","
        "\"evcb_total_bytes\":%u,\"entry_count\":%u,\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
        "\"v0\":\"0x%08X\",\"counter_7514\":%u,\"flag_755A\":\"0x%08X\",\"flag_75C0\":\"0x%08X\","
        "\"frame\":%u,\"entries\":[",
        ~0ull, ~0ull, "entry", table, size, entry_count, cpu->gpr[4], cpu->gpr[5], cpu->gpr[2],
        ram_word(0x7514), uint32_t(ram[0x755A]), ram_word(0x75C0), uint32_t(psx_frame_count()));
    if (size >= 28) {
        for (uint32_t i = 0; i < entry_count; ++i) {
            // Cuts the table address to an offset within 2 MB. The block's offset is added
            // afterwards and can pass the end, hence the range test below.
            const uint32_t offset = (table & 0x1FFFFF) + i * 28;
            // Only the first five of a block's seven words are sent. The limit below is 2,097,152
            // minus 28, the last offset at which a whole block fits.
            uint32_t w[5] = {};
            // A block that would run past the end of RAM reads as zeros.
            if (offset <= 2097124)
                for (uint32_t k = 0; k < 5; ++k)
                    w[k] = ram_word(offset + 4 * k);
            if (i) debug_server_send_line(",");
            debug_server_send_fmt("{\"i\":%u,\"class\":\"0x%08X\",\"status\":\"0x%08X\","
                                  "\"spec\":\"0x%08X\",\"mode\":\"0x%08X\","
                                  "\"fhandler\":\"0x%08X\"}",
                                  i, w[0], w[1], w[2], w[3], w[4]);
        }
    }
    // Closes the list and the snapshot; the next line closes the reply itself.
    debug_server_send_line("]}");
    debug_server_send_fmt("}\n");
}

// Tells only whether the ring exists: without it the reply is an error, with it an empty list and
// zero totals. A count in the request has no effect.
extern "C" void handle_evcb_walk_dump(int id, const char* line) {
    (void)request_key_long(line, "count", 0);
    if (!evcb_ring_get(nullptr)) return send_error(id, "evcb ring not allocated");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entry_count\":%llu,"
                          "\"exit_count\":%llu,\"shown\":%d,\"snapshots\":[",
                          id, 0ull, 0ull, 0ull, 0);
    debug_server_send_fmt("]}\n");
}

// Only ring_cap and max_entries carry information; the other figures are fixed at zero. Unlike the
// dump, this does not fail when there is no ring.
extern "C" void handle_evcb_walk_stats(int id, const char*) {
    uint32_t capacity = 0;
    evcb_ring_get(&capacity);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entry_count\":%llu,"
                          "\"exit_count\":%llu,\"unwound_count\":%llu,\"pending_active\":%d,"
                          "\"ring_cap\":%d,\"max_entries\":%d}\n",
                          id, 0ull, 0ull, 0ull, 0ull, 0, int(capacity), EVCB_RING_MAX_BLOCKS);
}

extern "C" void handle_imask_trace(int id, const char* line) {
    int32_t count = request_key_clamped(line, "count", 64, 1, PSX_IMASK_TRACE_SIZE);
    const bool only_b7c = request_key_long(line, "only_b7c", 0) != 0;
    uint32_t next = 0, written = 0;
    const ImaskTraceEntry* ring = memory_get_imask_trace(&next, &written);
    // Cuts the count to what has been written, so unused slots are not shown. The cast is sound
    // because written is below count here.
    if (uint32_t(count) > written) count = int32_t(written);
    // count is the number of entries looked at. With only_b7c set the list may be shorter, and the
    // reply does not say by how much.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"bit7_sets\":%d,\"bit7_clears\":%d,"
                          "\"total\":%d,\"count\":%d,\"entries\":[",
                          id, int(memory_get_imask_bit7_set_count()),
                          int(memory_get_imask_bit7_clear_count()), int(written), count);
    int emitted = 0;
    // next is the slot after the newest entry, so stepping back by count gives the oldest one to
    // show.
    const uint32_t start = (next + PSX_IMASK_TRACE_SIZE - uint32_t(count)) % PSX_IMASK_TRACE_SIZE;
    for (int32_t i = 0; i < count; ++i) {
        const ImaskTraceEntry& e = ring[(start + uint32_t(i)) % PSX_IMASK_TRACE_SIZE];
        // Filtered entries are skipped before the comma is placed, which is why the comma depends
        // on emitted and not on i.
        if (only_b7c && !e.bit7_clear) continue;
        if (emitted) debug_server_send_line(",");
        debug_server_send_fmt("{\"old\":\"0x%03X\",\"new\":\"0x%03X\",\"func\":\"0x%08X\","
                              "\"pc\":\"0x%08X\",\"w\":%d,\"b7s\":%d,\"b7c\":%d,\"exc\":%d}",
                              e.old_mask, e.new_mask, e.func, e.store_pc, e.width_bits, e.bit7_set,
                              e.bit7_clear, e.in_exception);
        ++emitted;
    }
    debug_server_send_fmt("]}\n");
}
