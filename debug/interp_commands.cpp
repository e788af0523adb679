// The RAM-code interpreter's commands: its counters and per-entry table, the dirty-page and
// text-image bitmaps, the last unsupported stop and the three single-record logs, two of which
// can be written to a file in the diagnostics folder.
#include "debug/machine_commands.h"

#include "core/code_coherence.h"
#include "core/cpu/dirty_ram_interp.h"
#include "debug/command_keys.h"
#include "debug/debug_server_reply.h"
#include "debug/json_request.h"
#include "debug/reply_text.h"

#include <cstring>

namespace {

// Size of the statistics reply's area. The lists in that reply stop at limits measured against it,
// so a change here means checking 30719 and 32704 below as well.
constexpr size_t kStatsArea = 32768;

// Appends one bitmap as quoted hex words, read by index through `word`. The limit is tested before
// each word, and a word takes 13 characters with its comma, so a list can run slightly past it:
// one begun at 32703 ends at 32716. A list cut short carries no mark of it.
void add_words(ReplyText& text, uint32_t (*word)(uint32_t), size_t stop_at) {
    const uint32_t count = dirty_ram_get_bitmap_word_count();
    for (uint32_t i = 0; i < count && text.size() < stop_at; ++i)
        text.add("%s\"0x%08X\"", i ? "," : "", word(i));
}

// Half-open: 0x80010000 to 0x80010010 holds 0x8001000C but not 0x80010010. The defaults therefore
// hold every address except 0xFFFFFFFF, and a range whose lo is not below its hi holds nothing.
struct Range {
    uint32_t lo = 0, hi = 0xFFFFFFFFu;
    bool holds(uint32_t v) const { return v >= lo && v < hi; }
};

// The defaults of Range stand for a missing key only as long as debug_key_hex leaves its output
// alone in that case.
Range read_range(const char* line, const char* lo_key, const char* hi_key) {
    Range r;
    debug_key_hex(line, lo_key, &r.lo);
    debug_key_hex(line, hi_key, &r.hi);
    return r;
}

// Both layouts carry the same keys and differ only in where sp stands. The register values all
// print as 0x%08X, so an argument out of step with its key would go unnoticed by the compiler;
// move the two together.
void add_block_record(ReplyText& text, const DirtyRamBlockLog& b, bool file_order) {
    // The file lists t0..t2 before sp; the reply lists sp first.
    if (file_order)
        text.add("{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\","
                 "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t0\":\"0x%08X\","
                 "\"t1\":\"0x%08X\",\"t2\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u}",
                 static_cast<unsigned long long>(b.seq), b.target, b.ra, b.a0, b.a1, b.a2, b.a3,
                 b.t0, b.t1, b.t2, b.sp, b.frame);
    else
        text.add("{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\","
                 "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sp\":\"0x%08X\","
                 "\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"t2\":\"0x%08X\",\"frame\":%u}",
                 static_cast<unsigned long long>(b.seq), b.target, b.ra, b.a0, b.a1, b.a2, b.a3,
                 b.sp, b.t0, b.t1, b.t2, b.frame);
}

// The instruction record as the interpreter keeps it: the marker's pc and target, its frame
// and kind; the register fields are not recorded and read 0.
void add_insn_record(ReplyText& text, const DirtyRamInsnLog& r, bool full) {
    // The zeros fill fixed places: two stand between r.a and r.b for insn and next_pc, and
    // thirteen follow r.b. The text ends in a comma with the object still open, for the optional
    // keys or the tail below.
    text.add("{\"seq\":%llu,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"next_pc\":\"0x%08X\","
             "\"target\":\"0x%08X\",\"before_s0\":\"0x%08X\",\"after_s0\":\"0x%08X\","
             "\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"v0\":\"0x%08X\",\"v1\":\"0x%08X\","
             "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\","
             "\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"t2\":\"0x%08X\",",
             static_cast<unsigned long long>(r.seq), r.a, 0u, 0u, r.b, 0u, 0u, 0u, 0u, 0u, 0u, 0u,
             0u, 0u, 0u, 0u, 0u, 0u);
    // The log reply asks for these seven extra keys; the file dump leaves them out.
    if (full)
        text.add("\"at\":\"0x%08X\",\"k0\":\"0x%08X\",\"k1\":\"0x%08X\","
                 "\"current_tcb\":\"0x%08X\",\"task_ptr\":\"0x%08X\",\"task_mode\":\"0x%08X\","
                 "\"task_submode\":\"0x%08X\",",
                 0u, 0u, 0u, 0u, 0u, 0u, 0u);
    // The record's kind goes out under the key "transferred".
    text.add("\"frame\":%u,\"transferred\":%u}", r.frame, unsigned(r.kind));
}

// The head of a log reply, up to the opening of its list; `bound` names the range's keys
// ("target" or "pc"), `extra` any members between them and the list. False (the error already
// answered) when the reply's area cannot be had.
bool open_log(ReplyText& text, int id, uint64_t total, const char* bound, const Range& r,
              const char* extra = "") {
    // Checked before the first add, so a caller that gets false must return without calling
    // close_log.
    if (!text.ok()) {
        debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"oom\"}\n", id);
        return false;
    }
    // Only the latest record is kept, so a total of 57 still gives "available" 1. `extra` lands
    // right after a closing quote and must bring its own leading comma.
    text.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"%s_lo\":\"0x%08X\","
             "\"%s_hi\":\"0x%08X\"%s,\"entries\":[",
             id, static_cast<unsigned long long>(total), total ? 1ull : 0ull, bound, r.lo, bound,
             r.hi, extra);
    return true;
}

// Ends what a successful open_log began. "emitted" can be 0 while "available" is 1, when the
// record lies outside the range asked for.
void close_log(ReplyText& text, bool emitted) {
    text.add("],\"emitted\":%d}\n", emitted ? 1 : 0);
    debug_server_send_line(text.c_str());
}

// Writes "[", the record when there is one, "]" to the named file; replies as the command.
void dump_file(int id, const char* line, const char* fallback, bool has_record,
               void (*add)(ReplyText&)) {
    // The fallback is copied without a length check, so it must fit in 512 bytes with its
    // terminator; both callers pass short literals.
    char name[512];
    if (!json_get_str(line, "path", name, sizeof name)) std::strcpy(name, fallback);
    // Enough for the single record either caller adds, which is a few hundred characters long.
    // Without a record the file holds just an empty list.
    ReplyText text(4096);
    if (!text.ok()) return debug_send_error(id, "oom");
    text.add("[");
    if (has_record) add(text);
    text.add("]\n");
    if (!debug_write_diagnostics_file(name, text.c_str(), text.size())) {
        debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"open failed\"}\n", id);
        return;
    }
    // The longest JSON escape of one byte is six characters, so a name of 511 characters needs at
    // most 3066 and a terminator.
    char escaped[3100];
    debug_json_escape(name, escaped, sizeof escaped);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}\n", id, escaped,
                          has_record ? 1 : 0);
}

} // namespace

// Builds one large reply in order: counters, the per-entry table, then three bitmaps with the
// text-image figures between them. The table is cut off early so that what follows still finds
// room.
extern "C" void handle_dirty_ram_stats(int id, const char*) {
    const DirtyRamStats* const st = dirty_ram_stats();
    ReplyText text(kStatsArea);
    if (!text.ok()) return debug_send_error(id, "oom");
    text.add("{\"id\":%d,\"ok\":true,\"blocks_run\":%llu,\"insns_run\":%llu,\"aborts\":%llu,"
             "\"guard_yields\":%llu,\"native_handoffs\":%llu,\"dirty_bitmap\":\"0x%08X\","
             "\"per_pc\":[",
             id, static_cast<unsigned long long>(st->blocks_run),
             static_cast<unsigned long long>(g_dirty_ram_insns_run),
             static_cast<unsigned long long>(st->aborts),
             static_cast<unsigned long long>(st->guard_yields),
             static_cast<unsigned long long>(st->native_handoffs), dirty_ram_get_bitmap());
    bool first = true;
    const DirtyRamPcSlot* table = dirty_ram_pc_table();
    for (uint32_t i = 0; i < PSX_DIRTY_PC_TABLE_SLOTS; ++i) {
        const DirtyRamPcSlot& slot = table[i];
        // Leaves about 2 KB of the 32768 for the bitmaps and figures after the table; the slots
        // not reached are dropped without a mark.
        if (text.size() > 30719) break;
        // A slot counts as empty when its address or its entry count is 0.
        if (!slot.addr || !slot.entries) continue;
        // The keys do not match the field names: "hits" is the slot's entries, while "entries" is
        // its nonchain_entries.
        text.add("%s{\"pc\":\"0x%08X\",\"hits\":%llu,\"insns\":%llu,\"entries\":%llu}",
                 first ? "" : ",", slot.addr, static_cast<unsigned long long>(slot.entries),
                 static_cast<unsigned long long>(slot.insns),
                 static_cast<unsigned long long>(slot.nonchain_entries));
        // Commas follow this flag and not the index, because skipped slots may come before the
        // first one listed.
        first = false;
    }
    text.add("],\"dirty_bitmap_words\":[");
    add_words(text, dirty_ram_get_bitmap_word, 32704);
    // Both start at zero, so the reply has defined values even where the call writes nothing.
    uint64_t mismatches = 0;
    TextExactMismatch last{};
    dirty_ram_text_exact_mismatch_stats(&mismatches, &last);
    text.add("],\"text_native_blocked\":%llu,\"text_diverged_pages\":%u,"
             "\"text_exact_mismatches\":%llu,\"text_exact_last_range\":\"0x%08X\","
             "\"text_exact_last_len\":%u,\"text_exact_last_mismatch\":\"0x%08X\","
             "\"text_exact_last_live\":%u,\"text_exact_last_ref\":%u,"
             "\"text_modified_bitmap_words\":[",
             static_cast<unsigned long long>(dirty_ram_text_native_blocked()),
             dirty_ram_text_diverged_pages(), static_cast<unsigned long long>(mismatches),
             last.range_lo, last.range_len, last.mismatch, last.live, last.ref);
    add_words(text, dirty_ram_text_modified_bitmap_word, kStatsArea);
    text.add("],\"text_diverged_bitmap_words\":[");
    add_words(text, dirty_ram_text_diverged_bitmap_word, kStatsArea);
    text.add("]}\n");
    // Passed as an argument and not as the format, so a percent sign in the text could not act as
    // a conversion.
    debug_server_send_fmt("%s", text.c_str());
}

extern "C" void handle_dirty_ram_unsupported(int id, const char*) {
    const DirtyRamStats* const st = dirty_ram_stats();
    char reason[256];
    // The reason is free text placed between quotes, hence the escaping; a null one becomes an
    // empty string.
    debug_json_escape(st->last_unsupported_reason ? st->last_unsupported_reason : "", reason,
                      sizeof reason);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"aborts\":%llu,\"midblock\":%llu,\"entry\":\"0x%08X\","
        "\"entry_ra\":\"0x%08X\",\"entry_sp\":\"0x%08X\",\"entry_insns\":%u,"
        "\"last_pc\":\"0x%08X\",\"last_insn\":\"0x%08X\",\"reason\":\"%s\"}\n",
        id, static_cast<unsigned long long>(st->aborts),
        static_cast<unsigned long long>(st->unsupported_midblock), st->last_unsupported_entry,
        st->last_unsupported_entry_ra, st->last_unsupported_entry_sp, st->last_unsupported_insns,
        st->last_unsupported_pc, st->last_unsupported_insn, reason);
}

// The range filters the record but not the counts: with a total of 12 and a target outside the
// range, the reply has "total" 12, "available" 1, an empty list and "emitted" 0.
extern "C" void handle_dirty_block_log(int id, const char* line) {
    DirtyRamDebugLogs* const logs = dirty_ram_debug_logs();
    const Range range = read_range(line, "target_lo", "target_hi");
    ReplyText text(4u << 20);
    const uint64_t total = logs->block_log_seq;
    if (!open_log(text, id, total, "target", range)) return;
    // The total is tested first because the default range starts at 0: before anything is logged,
    // a record with target 0 would pass it.
    const bool emit = total && range.holds(logs->block_log.target);
    if (emit) add_block_record(text, logs->block_log, false);
    close_log(text, emit);
}

extern "C" void handle_dirty_flow_log(int id, const char* line) {
    DirtyRamDebugLogs* const logs = dirty_ram_debug_logs();
    const Range range = read_range(line, "target_lo", "target_hi");
    ReplyText text(2u << 20);
    const uint64_t total = logs->flow_log_seq;
    // A reference to the interpreter's own record, not a copy, so the fields are read as they
    // stand when the reply is built.
    const DirtyRamFlowLog& f = logs->flow_log;
    if (!open_log(text, id, total, "target", range)) return;
    const bool emit = total && range.holds(f.target);
    if (emit)
        text.add("{\"seq\":%llu,\"pc\":\"0x%08X\",\"target\":\"0x%08X\",\"ra\":\"0x%08X\","
                 "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\","
                 "\"sp\":\"0x%08X\",\"frame\":%u}",
                 static_cast<unsigned long long>(f.seq), f.pc, f.target, f.ra, f.a0, f.a1, f.a2,
                 f.a3, f.sp, f.frame);
    close_log(text, emit);
}

// Works like the block log, but the range applies to the marker's pc, and the reply repeats the
// "changed_only" setting ahead of its list.
extern "C" void handle_dirty_insn_log(int id, const char* line) {
    DirtyRamDebugLogs* const logs = dirty_ram_debug_logs();
    const Range range = read_range(line, "pc_lo", "pc_hi");
    const bool changed_only = debug_key_long(line, "changed_only", 0, -1, 1) != 0;
    ReplyText text(16u << 20);
    const uint64_t total = logs->insn_log_seq;
    if (!open_log(text, id, total, "pc", range,
                  changed_only ? ",\"changed_only\":1" : ",\"changed_only\":0"))
        return;
    // s0 is not recorded, so before and after are equal: "changed_only" lists nothing.
    const bool emit = total && range.holds(logs->insn_log.a) && !changed_only;
    if (emit) add_insn_record(text, logs->insn_log, true);
    close_log(text, emit);
}

// Takes no range: the record is written whenever one exists. The lambda captures nothing, as
// dump_file takes a plain function pointer, and so it fetches the logs again itself.
extern "C" void handle_dirty_insn_dump_file(int id, const char* line) {
    dump_file(
        id, line, "dirty_insn_log.json", dirty_ram_debug_logs()->insn_log_seq != 0,
        [](ReplyText& text) { add_insn_record(text, dirty_ram_debug_logs()->insn_log, false); });
}

// Passes true for the file's key order, so the text differs from the log reply's even for the same
// record.
extern "C" void handle_dirty_block_dump_file(int id, const char* line) {
    dump_file(
        id, line, "dirty_block_log.json", dirty_ram_debug_logs()->block_log_seq != 0,
        [](ReplyText& text) { add_block_record(text, dirty_ram_debug_logs()->block_log, true); });
}
