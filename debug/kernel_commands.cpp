// The guest kernel and BIOS commands: dispatches that found no code, calls through the kernel's
// function tables, the BIOS image in use and the kernel-service call ring.
#include "debug/machine_commands.h"

#include "core/bios_hle.h"
#include "core/bios_module.h"
#include "core/memory.h"
#include "debug/command_keys.h"
#include "trace/dispatch_rings.h"
#include "debug/debug_server_reply.h"
#include "debug/diag_hooks.h"
#include "debug/reply_text.h"

namespace {

// The list loops stop at 0x1FFF00, 0x1FFF80 or 0x1FFE00 bytes, a little below these 2 MiB, to
// leave room for one more entry and the closing text. Those limits have to move together with this
// size.
constexpr size_t kListArea = 2u << 20;
constexpr size_t kHleArea = 8u << 20;
// The furthest a kernel-service dump goes back from the newest entry, whether it was asked for by
// tail or by since.
constexpr uint64_t kHleHeld = 16384;

// The smallest of the request, the ring's capacity and the records made so far: tail 100 with a
// total of 40 gives 40. The result never exceeds total, so callers can subtract it without
// wrapping. Callers pass only a positive tail, as a negative one would turn into a huge unsigned
// number.
uint64_t held_tail(long tail, uint64_t total, uint64_t capacity) {
    uint64_t n = uint64_t(tail) < capacity ? uint64_t(tail) : capacity;
    return n < total ? n : total;
}

} // namespace

// A positive tail lists the newest records, oldest of them first; otherwise the reply is a summary
// of addresses by how often each was missed.
extern "C" void handle_unknown_dispatch_log(int id, const char* line) {
    const long tail = debug_key_long(line, "tail", 0, -1, 0x7FFFFFFFL);
    ReplyText text(kListArea);
    if (!text.ok()) return debug_send_error(id, "oom");
    const uint64_t total = crash_trace_unknown_seq_get();
    if (tail > 0) {
        const uint64_t n = held_tail(tail, total, CRASH_TRACE_UNKNOWN_CAPACITY);
        text.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%d,\"tail\":%d,\"entries\":[",
                 id, static_cast<unsigned long long>(total), crash_trace_unknown_unique_count(),
                 int(n));
        for (uint64_t seq = total - n; seq < total && text.size() <= 0x1FFF00; ++seq) {
            CrashTraceUnknownRecord r;
            crash_trace_unknown_get(&r, seq);
            text.add("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"phys\":\"0x%08X\",\"ra\":\"0x%08X\","
                     "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"frame\":%u}",
                     seq == total - n ? "" : ",", static_cast<unsigned long long>(r.seq), r.addr,
                     r.phys, r.ra, r.a0, r.a1, r.frame);
        }
        text.add("]}\n");
        debug_server_send_line(text.c_str());
        return;
    }
    text.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%d,\"summary\":[", id,
             static_cast<unsigned long long>(total), crash_trace_unknown_unique_count());
    // The listing takes the counts as it goes; the table is then counted again from the ring.
    CrashTraceUniqueSlot* slots = crash_trace_unknown_unique_table();
    // Selects the largest remaining count on each pass, prints it and sets it to 0 so that the
    // next pass finds the runner-up: counts 5, 9, 2 come out as 9, 5, 2. Equal counts keep slot
    // order, and the list ends after 200 items or when no count is left.
    for (int item = 0; item < 200 && text.size() <= 0x1FFF80; ++item) {
        int best = -1;
        for (int i = 0; i < CRASH_TRACE_UNIQUE_SLOTS; ++i)
            if (slots[i].count && (best < 0 || slots[i].count > slots[best].count)) best = i;
        if (best < 0) break;
        text.add("%s{\"phys\":\"0x%08X\",\"count\":%llu}", item ? "," : "", slots[best].phys,
                 static_cast<unsigned long long>(slots[best].count));
        slots[best].count = 0;
    }
    text.add("]}\n");
    // Has to run on every path that has entered the loop above, or the listed addresses would be
    // missing from the next summary. The out-of-memory return comes before any count is touched.
    crash_trace_unknown_unique_rebuild();
    debug_server_send_line(text.c_str());
}

extern "C" void handle_bioscall_dump(int id, const char* line) {
    const long tail = debug_key_long(line, "tail", 0, -1, 0x7FFFFFFFL);
    // A negative index means any function. The table filter uses a separate flag instead, so that
    // 0 remains a table value one can ask for.
    const long index = debug_key_long(line, "index", -1, -1, 0xFFFFFFFFL);
    uint64_t table = 0;
    const bool by_table = debug_key_u64(line, "table", &table);
    // One filter for both replies, so the record list and the counts select calls by the same
    // rule.
    const auto passes = [&](uint32_t t, uint32_t i) {
        return (index < 0 || i == uint64_t(index)) && (!by_table || t == table);
    };
    ReplyText text(kListArea);
    if (!text.ok()) return debug_send_error(id, "oom");
    const uint64_t total = debug_bioscall_seq();
    if (tail > 0) {
        // The tail is taken before filtering: a tail of 50 with an index given looks at the last
        // 50 calls and may list far fewer.
        const uint64_t n = held_tail(tail, total, DEBUG_BIOSCALL_RING);
        text.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"tail\":%d,\"entries\":[", id,
                 static_cast<unsigned long long>(total), int(n));
        // A flag places the commas, since the first sequence number may be filtered out and cannot
        // mark the first item.
        bool first = true;
        for (uint64_t seq = total - n; seq < total && text.size() <= 0x1FFE00; ++seq) {
            const BiosCallEntry* e = debug_bioscall_entry(seq);
            if (!e || !passes(e->table, e->index)) continue;
            text.add("%s{\"seq\":%llu,\"table\":\"0x%08X\",\"index\":%u,\"func\":\"0x%08X\","
                     "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\","
                     "\"ra\":\"0x%08X\",\"current_func\":\"0x%08X\",\"in_exc\":%u,\"frame\":%u}",
                     first ? "" : ",", static_cast<unsigned long long>(e->seq), e->table, e->index,
                     e->func, e->a0, e->a1, e->a2, e->a3, e->ra, e->current_func,
                     unsigned(e->in_exc), e->frame);
            first = false;
        }
        text.add("]}\n");
        debug_server_send_line(text.c_str());
        return;
    }
    // The total and unique figures cover all calls, even when a filter shortens the list. The
    // counts come in table order, not by size.
    text.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%d,\"counts\":[", id,
             static_cast<unsigned long long>(total), int(debug_bioscall_unique_count()));
    const BiosCallUnique* unique = debug_bioscall_unique_table();
    bool first = true;
    for (int i = 0; i < DEBUG_BIOSCALL_UNIQUE && text.size() <= 0x1FFF00; ++i) {
        if (!unique[i].count || !passes(unique[i].table, unique[i].index)) continue;
        text.add("%s{\"table\":\"0x%08X\",\"index\":%u,\"count\":%llu}", first ? "" : ",",
                 unique[i].table, unique[i].index,
                 static_cast<unsigned long long>(unique[i].count));
        first = false;
    }
    text.add("]}\n");
    debug_server_send_line(text.c_str());
}

extern "C" void handle_bios_info(int id, const char*) {
    const PsxBiosImage& b = psx_bios()->image;
    char image_id[128], sha[160];
    // A missing name or hash is sent as an empty string. Both are escaped into fixed arrays before
    // they enter the JSON text.
    debug_json_escape(b.image_id ? b.image_id : "", image_id, sizeof image_id);
    debug_json_escape(b.sha256 ? b.sha256 : "", sha, sizeof sha);
    // The checksum of the BIOS in memory is compared with the one recorded for the image, and
    // match is 1 when the two agree.
    const uint32_t loaded = memory_get_bios_checksum();
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"image_id\":\"%s\",\"sha256\":\"%s\",\"crc32\":\"%08X\","
        "\"size\":%u,\"bundled\":%d,\"kbless_ram_lo\":\"0x%X\",\"kbless_ram_hi\":\"0x%X\","
        "\"kbless_rom_off\":\"0x%X\",\"shell_entry_phys\":\"0x%X\",\"deliver_event_ret\":\"0x%X\","
        "\"image_wordsum\":\"%08X\",\"loaded_wordsum\":\"%08X\",\"match\":%d}\n",
        id, image_id, sha, b.crc32, b.size, int(b.bundled), b.kbless_ram_lo, b.kbless_ram_hi,
        b.kbless_rom_off, b.shell_entry_phys, b.deliver_event_ret, b.image_wordsum, loaded,
        loaded == b.image_wordsum ? 1 : 0);
}

extern "C" void handle_hle_dump(int id, const char* line) {
    const long tail = debug_key_long(line, "tail", 0, -1, 0x7FFFFFFFL);
    const uint64_t total = psx_hle_ring_seq();
    // Without a positive tail the reply is only the backend's status, sent before the large buffer
    // is allocated.
    if (tail <= 0) {
        char backend[96];
        debug_json_escape(psx_bios_hle_backend_name(), backend, sizeof backend);
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"backend\":\"%s\",\"boot_skip\":%d,"
                              "\"boot_turbo_active\":%d,\"total\":%llu}\n",
                              id, backend, psx_bios_hle_boot_skip_enabled(),
                              psx_bios_hle_boot_turbo_active(),
                              static_cast<unsigned long long>(total));
        return;
    }
    const long fn = debug_key_long(line, "fn", -1, -1, 0xFFFFFFFFL);
    const long route = debug_key_long(line, "route", -1, -1, 255);
    uint64_t start = total - held_tail(tail, total, kHleHeld);
    // since replaces the start that tail gave, though a positive tail is still needed to get this
    // far. A since at or beyond total gives an empty list.
    const long since = debug_key_long(line, "since", -1, -1, 0x7FFFFFFFL);
    if (since >= 0) {
        start = uint64_t(since);
        // Keeps the start within the last 16384 entries: with total 20000, since 100 moves up to
        // 3616. The reply carries the start used, so a reader can see that entries were passed
        // over.
        if (start + kHleHeld < total) start = total - kHleHeld;
    }
    ReplyText text(kHleArea);
    if (!text.ok()) return debug_send_error(id, "oom");
    text.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"start\":%llu,\"entries\":[", id,
             static_cast<unsigned long long>(total), static_cast<unsigned long long>(start));
    bool first = true, truncated = false;
    for (uint64_t seq = start; seq < total; ++seq) {
        const HleRingEntry* e = psx_hle_ring_entry(seq);
        // Filtering comes before the size test, so truncated is set only when an entry that
        // matched had no room.
        if (!e || (fn >= 0 && e->fn != uint64_t(fn)) || (route >= 0 && e->route != route)) continue;
        // Leaves 512 bytes of the 8 MiB for one more entry and the tail. After a truncated reply a
        // reader can go on by asking with since set to the last seq plus one.
        if (text.size() > 0x7FFE00) {
            truncated = true;
            break;
        }
        text.add("%s{\"seq\":%llu,\"cycle\":%llu,\"cycle_last\":%llu,\"vec\":\"0x%X\","
                 "\"fn\":\"0x%02X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
                 "\"a3\":\"0x%08X\",\"ra\":\"0x%08X\",\"v0\":\"0x%08X\",\"repeat\":%u,"
                 "\"tcb\":\"0x%08X\",\"exc\":%u,\"route\":%u}",
                 first ? "" : ",", static_cast<unsigned long long>(e->seq),
                 static_cast<unsigned long long>(e->cycle),
                 static_cast<unsigned long long>(e->cycle_last), e->vec, e->fn, e->a0, e->a1, e->a2,
                 e->a3, e->ra, e->v0, e->repeat, e->tcb, unsigned(e->exc), unsigned(e->route));
        first = false;
    }
    text.add("],\"truncated\":%d}\n", truncated ? 1 : 0);
    debug_server_send_line(text.c_str());
}
