// Debug commands over the CD-ROM controller's diagnostics: its state, the last sector's bytes
// and windows over its sector history, command history and register trace.
#include "debug/device_commands.h"

#include "debug/debug_server_reply.h"
#include "debug/reply_builder.h"
#include "debug/ring_window.h"
#include "debug/request_keys.h"
#include "media/cdrom.h"
#include "media/cdrom_diagnostics.h"

#include <cstdint>
#include <new>
#include <vector>

namespace {

using ull = unsigned long long;

// Turns the letter stored in a trace entry into a readable name. Case matters: 'S' is "sector" but
// 's' is "sector_skip", and 'F' and 'f' differ in the same way.
const char* trace_kind(uint8_t kind) {
    // clang-format off
    static const struct {
        char byte;
        const char* name;
    } kKinds[] = {{'A', "xa_audio"}, {'C', "cmd"}, {'D', "dma"}, {'F', "fire_irq"},
                  {'I', "set_irq"}, {'N', "init"}, {'O', "overwrite"}, {'R', "read"},
                  {'S', "sector"}, {'W', "write"}, {'X', "xa_unsupported"}, {'a', "xa_skip"},
                  {'f', "irq_masked"}, {'s', "sector_skip"}};
    // clang-format on
    for (const auto& k : kKinds)
        if (uint8_t(k.byte) == kind) return k.name;
    // A letter added to the trace without a row in the table ends up here.
    return "unknown";
}

} // namespace

extern "C" void handle_cdrom_state(int id, const char*) {
    // The snapshot must be taken before seq is set, since the trace total is stored into the same
    // struct.
    CdromDebugSnapshot s;
    cdrom_debug_snapshot(&s);
    // "seq" is the trace's total: where a following trace dump continues.
    s.seq = cdrom_debug_get_trace(nullptr);
    // Values are matched to the format by position, so a new field has to be added at the same
    // place in both lists. The 64-bit counters are cast to match %llu.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"seq\":%llu,\"has_disc\":%d,\"index\":%u,\"stat\":\"0x%02X\","
        "\"request\":\"0x%02X\",\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\","
        "\"mode\":\"0x%02X\",\"param_count\":%d,\"response_read\":%d,\"response_count\":%d,"
        "\"sector_available\":%d,"
        "\"sector_read_pos\":%d,\"sector_size\":%d,\"reading\":%d,\"read_msf\":[%d,%d,%d],"
        "\"read_cmd\":\"0x%02X\",\"read_delay\":%d,\"read_hold_cycles\":%llu,"
        "\"read_hold_events\":%llu,\"int1_pended\":%llu,\"int1_lost\":%llu,"
        "\"int1_pending_now\":%u,\"accel_consumer_waits\":%llu,\"accel_consumer_wait_cycles\":%llu,"
        "\"ring_starved\":%llu,\"ring_dropped\":%llu,\"filter_file\":%u,\"filter_channel\":%u,"
        "\"muted\":%u,\"seek_msf\":[%u,%u,%u],\"pending\":{\"cmd\":\"0x%02X\",\"active\":%d,"
        "\"delay\":%d,\"phase\":%d},\"last_sector\":{\"lba\":%d,\"size\":%d,\"frame\":%u,"
        "\"mode\":\"0x%02X\",\"have_raw\":%u},\"i_stat\":\"0x%08X\"}",
        id, ull(s.seq), s.has_disc, s.index, s.stat, s.request, s.irq_enable, s.irq_flag, s.mode,
        s.param_count, s.response_read, s.response_count, s.sector_available, s.sector_read_pos,
        s.sector_size, s.reading, s.read_msf[0], s.read_msf[1], s.read_msf[2], s.read_cmd,
        s.read_delay, ull(s.read_hold_cycles), ull(s.read_hold_events), ull(s.int1_pended),
        ull(s.int1_lost), s.int1_pending_now, ull(s.accel_consumer_waits),
        ull(s.accel_consumer_wait_cycles), ull(s.ring_starved), ull(s.ring_dropped), s.filter_file,
        s.filter_channel, s.muted, s.seek_msf[0], s.seek_msf[1], s.seek_msf[2], s.pending_cmd,
        s.pending_active, s.pending_delay, s.pending_phase, s.last_sector_lba, s.last_sector_size,
        s.last_sector_frame, s.last_sector_mode, s.last_sector_have_raw, s.i_stat);
}

// Returns a slice of the last sector as hex. The length is held between 1 and 2340 bytes, while
// the offset has only a lower limit here and is passed on as it is.
extern "C" void handle_cdrom_sector_dump(int id, const char* line) {
    const int32_t offset = request_key_clamped(line, "offset", 0, 0, INT32_MAX);
    const int32_t len = request_key_clamped(line, "len", 128, 1, 2340);
    // Nothing is sent until the whole reply is built, so a failed allocation can still be answered
    // with one complete error object.
    try {
        std::vector<uint8_t> bytes(size_t(len), 0);
        CdromLastSectorInfo info;
        // The copy may be shorter than requested. "len", the hex loop and the builder's size all
        // use the copied number, so the zero fill behind it never shows up as data.
        const uint32_t copied =
            cdrom_debug_copy_last_sector(uint32_t(offset), uint32_t(len), bytes.data(), &info);
        // Two hex digits per byte and 512 for the other fields: a full 2340 bytes ask for 5192.
        ReplyBuilder r(size_t(copied) * 2 + 512);
        r.add("{\"id\":%d,\"ok\":true,\"current\":{\"available\":%d,\"read_pos\":%d,\"size\":%d},"
              "\"last\":{\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u},"
              "\"offset\":%d,\"len\":%u,\"hex\":\"",
              id, info.available, info.read_pos, info.size, info.lba, info.last_size, info.frame,
              info.mode, info.have_raw, offset, copied);
        for (uint32_t i = 0; i < copied; ++i)
            r.add("%02x", bytes[i]);
        r.raw("\"}");
        debug_server_send_line(r.text().c_str());
    } catch (const std::bad_alloc&) {
        // Caught here so that the exception does not leave a function with C linkage.
        debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, "oom");
    }
}

// Lists stored sectors from newest to oldest, optionally for one sector number only. The count
// limits the matches, not the entries looked at, so with a filter the search goes on to the oldest
// entry held if necessary.
extern "C" void handle_cdrom_sector_history(int id, const char* line) {
    const int32_t count = request_key_clamped(line, "count", 64, 1, CDROM_HISTORY_ENTRIES);
    uint32_t lba_key = 0;
    // The filter applies only if the key was read and its value is not negative as a signed
    // number; 0x80000000 and above turn it off.
    const bool by_lba = request_key_hex(line, "lba", &lba_key) && int32_t(lba_key) >= 0;
    const CdromSectorHistoryEntry* ring = nullptr;
    const uint64_t total = cdrom_debug_get_sector_history(&ring);
    const uint64_t oldest = ring_oldest_held(total, CDROM_HISTORY_ENTRIES);
    // Allows 760 characters for each entry's fields and hex, plus 256 for the surrounding object:
    // the default count of 64 gives 48896. Adding a field or storing more bytes per sector means
    // checking this figure again.
    const size_t cap = size_t(count) * 760 + 256;
    // The function captures local variables by reference, so it must run before this handler
    // returns. Its result is the number of entries it wrote.
    send_ring_window(id, cap, total, oldest, [&](ReplyBuilder& r) {
        int emitted = 0;
        // total is one past the newest entry, so seq is lowered before it is used. If total equals
        // oldest, the body does not run and the list is empty.
        for (uint64_t seq = total; seq > oldest && emitted < count;) {
            --seq;
            const CdromSectorHistoryEntry& e = ring[seq % CDROM_HISTORY_ENTRIES];
            // A ring place is shared by all sequence numbers with the same remainder, so the
            // stored number is compared to make sure that the place holds the entry wanted and not
            // another one.
            if (e.seq != seq || (by_lba && e.lba != int32_t(lba_key))) continue;
            r.add("%s{\"seq\":%llu,\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\","
                  "\"have_raw\":%u,\"raw_mode\":\"0x%02X\",\"xa_file\":%u,\"xa_channel\":%u,"
                  "\"xa_submode\":\"0x%02X\",\"xa_coding\":\"0x%02X\",\"data_delivered\":%u,"
                  "\"xa_audio_delivered\":%u,\"skip_reason\":%u,\"bytes_len\":%u,\"hex\":\"",
                  emitted ? "," : "", ull(e.seq), e.lba, e.size, e.frame, e.mode, e.have_raw,
                  e.raw_mode, e.xa_file, e.xa_channel, e.xa_submode, e.xa_coding, e.data_delivered,
                  e.xa_audio_delivered, e.skip_reason, e.bytes_len);
            // bytes_len is reported as stored and may exceed the array; the hex then covers only
            // the bytes the array has room for.
            const unsigned stored = e.bytes_len < sizeof e.bytes ? e.bytes_len : sizeof e.bytes;
            for (unsigned i = 0; i < stored; ++i)
                r.add("%02x", e.bytes[i]);
            r.raw("\"}");
            ++emitted;
        }
        return emitted;
    });
}

// Walks the commands from newest to oldest like the sector history, but filters by frame. Entries
// outside the range do not use up the count, so older matches can still fill the list.
extern "C" void handle_cdrom_command_history(int id, const char* line) {
    const int32_t count = request_key_clamped(line, "count", 128, 1, CDROM_HISTORY_ENTRIES);
    const long frame_lo = request_key_long(line, "frame_lo", -1);
    const long frame_hi = request_key_long(line, "frame_hi", -1);
    const CdromCommandHistoryEntry* ring = nullptr;
    const uint64_t total = cdrom_debug_get_command_history(&ring);
    const uint64_t oldest = ring_oldest_held(total, CDROM_HISTORY_ENTRIES);
    // With the default count of 128 this asks for 82176 characters, at 640 for each command.
    const size_t cap = size_t(count) * 640 + 256;
    send_ring_window(id, cap, total, oldest, [&](ReplyBuilder& r) {
        int emitted = 0;
        for (uint64_t seq = total; seq > oldest && emitted < count;) {
            --seq;
            const CdromCommandHistoryEntry& e = ring[seq % CDROM_HISTORY_ENTRIES];
            // Drops places whose stored number differs from the one sought, then leaves the frame
            // range to ring_frame_in, which gets -1 for a limit the request does not name.
            if (e.seq != seq || !ring_frame_in(e.frame, frame_lo, frame_hi)) continue;
            // Separates a command that was executed from one that was only queued, so one command
            // may be found under both kinds.
            const char* kind = e.kind == 'C' ? "exec" : e.kind == 'Q' ? "queued" : "unknown";
            r.add("%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"kind\":\"%s\",\"cmd\":\"0x%02X\","
                  "\"param_count\":%u,\"params\":[",
                  emitted ? "," : "", ull(e.seq), ull(e.cycle), e.frame, kind, e.cmd,
                  e.param_count);
            // Prints no more than 16 parameters, while "param_count" keeps the recorded number.
            for (unsigned i = 0; i < e.param_count && i < 16; ++i)
                r.add("%s\"0x%02X\"", i ? "," : "", e.params[i]);
            r.add("],\"stat\":\"0x%02X\",\"request\":\"0x%02X\",\"irq_enable\":\"0x%02X\","
                  "\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\",\"seek_msf\":[%u,%u,%u],"
                  "\"read_msf\":[%u,%u,%u],\"read_cmd\":\"0x%02X\",\"reading\":%u,"
                  "\"pending_cmd\":\"0x%02X\",\"pending\":%u,\"queued_cmd\":\"0x%02X\","
                  "\"queued\":%u,\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"i_stat\":\"0x%08X\"}",
                  e.stat, e.request, e.irq_enable, e.irq_flag, e.mode, e.seek_msf[0], e.seek_msf[1],
                  e.seek_msf[2], e.read_msf[0], e.read_msf[1], e.read_msf[2], e.read_cmd, e.reading,
                  e.pending_cmd, e.pending, e.queued_cmd, e.queued, e.func, e.pc, e.i_stat);
            ++emitted;
        }
        return emitted;
    });
}

// Unlike the two histories, this fixes a window of sequence numbers first and lists it from oldest
// to newest. The frame range is tested inside that window, so a narrow range can return fewer
// entries than the count even if older matches are still held.
extern "C" void handle_cdrom_trace_dump(int id, const char* line) {
    const int32_t count = request_key_clamped(line, "count", 256, 1, CDROM_TRACE_ENTRIES);
    const long frame_lo = request_key_long(line, "frame_lo", -1);
    const long frame_hi = request_key_long(line, "frame_hi", -1);
    const CdromTraceEntry* ring = nullptr;
    const uint64_t total = cdrom_debug_get_trace(&ring);
    const uint64_t oldest = ring_oldest_held(total, CDROM_TRACE_ENTRIES);
    const uint64_t first = ring_newest_first(total, uint64_t(count), oldest);
    // Each entry is given 360 characters, so the default count of 256 asks for 92416.
    send_ring_window(id, size_t(count) * 360 + 256, total, oldest, [&](ReplyBuilder& r) {
        int emitted = 0;
        for (uint64_t seq = first; seq < total; ++seq) {
            const CdromTraceEntry& e = ring[seq % CDROM_TRACE_ENTRIES];
            // Skipped entries do not raise emitted, which keeps the comma right when the first
            // entries of the window are filtered out.
            if (e.seq != seq || !ring_frame_in(e.frame, frame_lo, frame_hi)) continue;
            r.add("%s{\"seq\":%llu,\"kind\":\"%s\",\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"w\":%u,"
                  "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"frame\":%u,\"i_stat\":\"0x%08X\","
                  "\"index\":%u,\"stat\":\"0x%02X\",\"request\":\"0x%02X\","
                  "\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\","
                  "\"param\":%u,\"resp_read\":%u,\"resp_count\":%u,\"sector_avail\":%u,"
                  "\"sector_pos\":%d,\"sector_size\":%d,\"pending_cmd\":\"0x%02X\","
                  "\"pending\":%u,\"pending_delay\":%d,\"reading\":%u,\"read_cmd\":\"0x%02X\","
                  "\"read_delay\":%d}",
                  emitted ? "," : "", ull(e.seq), trace_kind(e.kind), e.addr, e.val, e.w, e.func,
                  e.pc, e.frame, e.i_stat, e.index, e.stat, e.request, e.irq_enable, e.irq_flag,
                  e.mode, e.param, e.resp_read, e.resp_count, e.sector_avail, e.sector_pos,
                  e.sector_size, e.pending_cmd, e.pending, e.pending_delay, e.reading, e.read_cmd,
                  e.read_delay);
            ++emitted;
        }
        return emitted;
    });
}

// The sector history, the command history and the trace each have their own clear command, so a
// client that wants a fresh start in all three must send three requests.
extern "C" void handle_cdrom_sector_history_clear(int id, const char*) {
    cdrom_debug_clear_sector_history();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

extern "C" void handle_cdrom_command_history_clear(int id, const char*) {
    cdrom_debug_clear_command_history();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

extern "C" void handle_cdrom_trace_clear(int id, const char*) {
    cdrom_debug_clear_trace();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}
