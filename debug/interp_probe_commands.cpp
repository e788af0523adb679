/*
 * Turns debug requests into writes of the interpreter's probe fields and replies with what those
 * fields hold. The handlers keep no state of their own: windows, watch values and captures live in
 * the structs behind interp_probes(), dirty_ram_debug_logs() and fntrace_state(), which outlast a
 * request. Arming a capture clears its valid flag or counter but leaves the old captured values in
 * place, so a reader must look at valid before believing the rest. The call/return window has one
 * command for arming, disarming and dumping, told apart by the keys present.
 */
#include "debug/interp_probe_commands.h"

#include "core/cpu/dirty_ram_interp.h"
#include "core/fntrace.h"
#include "core/cpu/interp_probes.h"
#include "debug/debug_command_helpers.h"
#include "debug/debug_server_reply.h"
#include "debug/json_out.h"
#include "debug/json_request.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The 32 register pairs take 577 bytes and their wrapper 10, and the fields before them stay under
// 200, so a snapshot reply fits with room to spare.
constexpr size_t kSnapshotReply = 2048;

// The index is the MIPS register number, so the order must match the gpr arrays that append_regs
// walks.
const char* const kRegNames[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3",
                                   "t0",   "t1", "t2", "t3", "t4", "t5", "t6", "t7",
                                   "s0",   "s1", "s2", "s3", "s4", "s5", "s6", "s7",
                                   "t8",   "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

// ,"regs":{"zero":"0x...",...} appended at *at.
void append_regs(char* buf, size_t size, size_t* at, const uint32_t* gpr) {
    // snprintf returns the length it wanted to write, so after a cut *at can pass size. The later
    // steps test *at against size first, because size - *at would otherwise wrap to a huge value.
    int n = std::snprintf(buf + *at, size - *at, ",\"regs\":{");
    if (n > 0) *at += size_t(n);
    for (int r = 0; r < 32 && *at < size; ++r) {
        n = std::snprintf(buf + *at, size - *at, "%s\"%s\":\"0x%08X\"", r ? "," : "", kRegNames[r],
                          gpr[r]);
        if (n > 0) *at += size_t(n);
    }
    if (*at < size) *at += size_t(std::snprintf(buf + *at, size - *at, "}"));
    // Brings the offset back to the terminator's place after a cut. The caller's own closing write
    // then still has one byte of room and a valid position.
    if (*at >= size) *at = size - 1;
}

// Equal bounds make the window empty, as armed means lo < hi, and the zero sequence number makes a
// later dump report no entries. The note goes into the JSON unescaped, so it must hold no quotes
// or backslashes; null leaves the member out.
void send_callret_disarmed(int id, const char* note) {
    DirtyRamDebugLogs* const logs = dirty_ram_debug_logs();
    logs->callret_lo = logs->callret_hi = 0;
    logs->callret_seq = 0;
    if (note)
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\","
                              "\"hi\":\"0x00000000\",\"note\":\"%s\"}",
                              id, note);
    else
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\","
                              "\"hi\":\"0x00000000\"}",
                              id);
}

// Any non-zero number disarms; so does the word true, which the window's own notes suggest.
bool disarm_asked(const char* line) {
    int32_t v = 0;
    // A number settles the matter: disarm=0 answers no without trying the word.
    if (debug_key_int(line, "disarm", &v)) return v != 0;
    char word[8];
    return json_get_str(line, "disarm", word, sizeof word) && std::strcmp(word, "true") == 0;
}

// Sends the held records oldest first in one heap-built line, and only reads the ring.
void send_callret_dump(int id) {
    DirtyRamDebugLogs* const logs = dirty_ram_debug_logs();
    const uint64_t total = logs->callret_seq;
    const uint64_t n =
        total < uint64_t(PSX_CALLRET_RING_SIZE) ? total : uint64_t(PSX_CALLRET_RING_SIZE);
    // Allows 512 bytes for each record and 512 more for the head and the closing brackets, so an
    // empty ring still gets a usable buffer.
    const size_t size = size_t(n) * 512 + 512;
    char* buf = static_cast<char*>(std::malloc(size));
    if (!buf) {
        debug_send_error(id, "oom");
        return;
    }
    size_t at = size_t(std::snprintf(
        buf, size,
        "{\"id\":%d,\"ok\":true,\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"total\":%llu,"
        "\"entries\":[",
        id, callret_armed() ? "true" : "false", logs->callret_lo, logs->callret_hi,
        static_cast<unsigned long long>(total)));
    // A record is started only while more than 600 bytes are free. With n = 3 the buffer has 2048
    // bytes and the budget is 1448; with n = 0 the budget is 0 instead of wrapping below it.
    const size_t budget = size_t(n) * 512 > 88 ? size_t(n) * 512 - 88 : 0;
    for (uint64_t k = 0; k < n && at < budget; ++k) {
        // total - n + k is the record's sequence number. In a ring of 4 with total 10, k = 0..3
        // gives 6..9, found in slots 2, 3, 0 and 1.
        const CallRetRecord& r = logs->callret_ring[(total - n + k) % PSX_CALLRET_RING_SIZE];
        const int w = std::snprintf(
            buf + at, size - at,
            "%s{\"cyc\":%llu,\"f\":%u,\"pc\":\"0x%08X\",\"tgt\":\"0x%08X\",\"path\":%u,"
            "\"sp_b\":\"0x%08X\",\"ra_b\":\"0x%08X\",\"s0_b\":\"0x%08X\",\"s3_b\":\"0x%08X\","
            "\"pc_a\":\"0x%08X\",\"ra_a\":\"0x%08X\",\"sp_a\":\"0x%08X\",\"s0_a\":\"0x%08X\","
            "\"s3_a\":\"0x%08X\",\"v0_a\":\"0x%08X\",\"bail\":%u,\"rfe\":%u,\"esc\":%u,"
            "\"in_exc\":%u,\"dstatic\":%u,\"dblocks\":%u,\"dexc\":%u,\"last_func\":\"0x%08X\"}",
            k ? "," : "", static_cast<unsigned long long>(r.cycle), r.frame, r.call_pc, r.target,
            r.exit_code, r.sp, r.ra, r.s0, r.s3, r.resume_pc, r.ra_after, r.sp_after, r.s0_after,
            r.s3_after, r.v0_after, r.call_bail, r.rfe_escape_pending, r.exc_escape_reason,
            r.in_exception, r.static_dispatches, r.interp_runs, r.irq_entries, r.current_func);
        // A record that was cut is not added to the offset, so the closing brackets overwrite it,
        // leading comma included, and the list ends on a whole record.
        if (w < 0 || size_t(w) >= size - at) break;
        at += size_t(w);
    }
    std::snprintf(buf + at, size - at, "]}");
    debug_server_send_line(buf);
    std::free(buf);
}

} // namespace

// The bounds are parsed straight into the probe fields and read back from there, so the reply
// shows the gate in force and not just the request.
extern "C" void handle_dirty_insn_gate(int id, const char* line) {
    InterpProbes* const pr = interp_probes();
    debug_key_addr(line, "lo", &pr->insn_gate_lo, 32);
    debug_key_addr(line, "hi", &pr->insn_gate_hi, 32);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"gate_lo\":\"0x%08X\",\"gate_hi\":\"0x%08X\"}",
                          id, pr->insn_gate_lo, pr->insn_gate_hi);
}

extern "C" void handle_insn_freeze(int id, const char* line) {
    DirtyRamDebugLogs* const logs = dirty_ram_debug_logs();
    uint32_t addr = 0;
    // Dropping the top three address bits makes the MIPS mirrors equal: 0x80010000 and 0xA0010000
    // both become 0x00010000.
    if (debug_key_addr(line, "addr", &addr, 32) > 0) logs->freeze_addr = addr & 0x1FFFFFFF;
    int32_t nth = 1;
    debug_key_int(line, "nth", &nth);
    logs->freeze_nth = uint32_t(nth);
    // The count and the frozen flag are reset even when no addr was given, so a bare request
    // starts over on the address already set, with nth back at 1.
    logs->freeze_count = 0;
    fntrace_state()->insn_log_frozen = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_addr\":\"0x%08X\",\"nth\":%u}", id,
                          logs->freeze_addr, logs->freeze_nth);
}

// The frozen flag reported here is the one that handle_insn_freeze and handle_insn_freeze_target
// both clear, so arming either of them changes this answer.
extern "C" void handle_insn_freeze_status(int id, const char*) {
    DirtyRamDebugLogs* const logs = dirty_ram_debug_logs();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_addr\":\"0x%08X\",\"nth\":%u,"
                          "\"count\":%u,\"frozen\":%d,\"insn_log_seq\":%llu}",
                          id, logs->freeze_addr, logs->freeze_nth, logs->freeze_count,
                          fntrace_state()->insn_log_frozen ? 1 : 0,
                          static_cast<unsigned long long>(logs->insn_log_seq));
}

extern "C" void handle_insn_freeze_target(int id, const char* line) {
    InterpProbes* const pr = interp_probes();
    debug_key_addr(line, "target", &pr->insn_freeze_on_target, 32);
    fntrace_state()->insn_log_frozen = 0;
    // Only the flag is cleared; the registers of the last snapshot stay until they are
    // overwritten.
    pr->freeze_snap_valid = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_on_target\":\"0x%08X\"}", id,
                          pr->insn_freeze_on_target);
}

extern "C" void handle_insn_freeze_snapshot(int id, const char*) {
    InterpProbes* const pr = interp_probes();
    char buf[kSnapshotReply];
    size_t at = size_t(
        std::snprintf(buf, sizeof buf,
                      "{\"id\":%d,\"ok\":true,\"valid\":%u,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\","
                      "\"tcb\":\"0x%08X\",\"target\":\"0x%08X\"",
                      id, pr->freeze_snap_valid, pr->freeze_snap_pc, pr->freeze_snap_insn,
                      pr->freeze_snap_tcb, pr->insn_freeze_on_target));
    // Adds the registers whether or not the snapshot is valid, and leaves the offset inside the
    // buffer for the closing brace.
    append_regs(buf, sizeof buf, &at, pr->freeze_snap_gpr);
    std::snprintf(buf + at, sizeof buf - at, "}");
    debug_server_send_line(buf);
}

extern "C" void handle_s3_smear_watch(int id, const char* line) {
    InterpProbes* const pr = interp_probes();
    uint32_t lo = 0;
    // Only a request with lo changes the watch; without it the command just reports the present
    // state and any capture.
    if (debug_key_addr(line, "lo", &lo, 32) > 0) {
        // These start at 0 and not at the stored values, so a new lo is never paired with the hi
        // or excl of an earlier request.
        uint32_t hi = 0, excl = 0;
        debug_key_addr(line, "hi", &hi, 32);
        debug_key_addr(line, "excl", &excl, 32);
        pr->s3_smear_lo = lo;
        pr->s3_smear_hi = hi;
        pr->s3_smear_excl = excl;
        pr->s3_smear_valid = 0;
    }
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\","
        "\"excl\":\"0x%08X\",\"valid\":%u,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\","
        "\"s3_old\":\"0x%08X\",\"s3_new\":\"0x%08X\",\"call_target\":\"0x%08X\",\"frame\":%u}",
        id, pr->s3_smear_lo < pr->s3_smear_hi ? "true" : "false", pr->s3_smear_lo, pr->s3_smear_hi,
        pr->s3_smear_excl, pr->s3_smear_valid, pr->s3_smear_pc, pr->s3_smear_insn, pr->s3_smear_old,
        pr->s3_smear_new, pr->s3_smear_tgt, pr->s3_smear_frame);
}

extern "C" void handle_ra_load_watch(int id, const char* line) {
    InterpProbes* const pr = interp_probes();
    // A new value discards the earlier capture, while a request without one leaves it readable, so
    // the same command serves to arm and to poll.
    if (debug_key_addr(line, "value", &pr->ra_load_watch, 32) > 0) pr->ra_load_snap_valid = 0;
    char buf[kSnapshotReply];
    size_t at = size_t(std::snprintf(
        buf, sizeof buf,
        "{\"id\":%d,\"ok\":true,\"watch\":\"0x%08X\",\"valid\":%u,\"load_pc\":\"0x%08X\","
        "\"insn\":\"0x%08X\",\"before_ra\":\"0x%08X\",\"src_addr\":\"0x%08X\"",
        id, pr->ra_load_watch, pr->ra_load_snap_valid, pr->ra_load_snap_pc, pr->ra_load_snap_insn,
        pr->ra_load_snap_before_ra, pr->ra_load_snap_srcaddr));
    append_regs(buf, sizeof buf, &at, pr->ra_load_snap_gpr);
    std::snprintf(buf + at, sizeof buf - at, "}");
    debug_server_send_line(buf);
}

// The tests run from most to least specific: disarm, both bounds, a lone lo of 0, any other lone
// lo, then the dump. The order matters, since a window that starts at 0 is legal when hi comes
// with it.
extern "C" void handle_callret_watch(int id, const char* line) {
    DirtyRamDebugLogs* const logs = dirty_ram_debug_logs();
    if (disarm_asked(line)) {
        send_callret_disarmed(id, nullptr);
        return;
    }
    uint32_t lo = 0, hi = 0;
    const bool has_lo = debug_key_addr(line, "lo", &lo, 32) > 0;
    const bool has_hi = debug_key_addr(line, "hi", &hi, 32) > 0;
    if (has_lo && has_hi) {
        logs->callret_lo = lo;
        logs->callret_hi = hi;
        // Restarting the sequence drops the records of the former window from later dumps, even
        // when the new window is empty.
        logs->callret_seq = 0;
        const bool armed = lo < hi;
        debug_server_send_fmt(
            "{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"armed\":%s%s}", id, lo,
            hi, armed ? "true" : "false",
            armed ? "" : ",\"note\":\"empty window (hi <= lo) - NOT recording\"");
        return;
    }
    if (has_lo && lo == 0) {
        send_callret_disarmed(id, "disarmed (legacy lo=0 spelling; prefer disarm=true)");
        return;
    }
    // A lone lo is refused before anything is stored, so a window that was recording goes on
    // unchanged.
    if (has_lo) {
        debug_server_send_fmt(
            "{\"id\":%d,\"ok\":false,\"error\":\"lo without hi\",\"armed\":%s,\"lo\":\"0x%08X\","
            "\"hi\":\"0x%08X\",\"note\":\"pass BOTH lo and hi (hi > lo) to arm, or disarm=true "
            "to stop; window left unchanged\"}",
            id, callret_armed() ? "true" : "false", logs->callret_lo, logs->callret_hi);
        return;
    }
    // Reached with no bounds, and also with hi alone, which has no effect.
    send_callret_dump(id);
}
