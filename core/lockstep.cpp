/*
 * Checks one run of guest code against another by recording the first run's bus accesses in a
 * single trace and matching the second run's accesses to it in order. The read and write hooks act
 * on the mode flag: they append while recording, and while replaying they answer reads and compare
 * writes. Three users share that trace, so one may hold it at a time. Shadow pairs are bracketed
 * by the caller, blocks are closed and reopened at each leader inside a frame window, and
 * functions are armed on entry, recorded from their first leader and replayed on exit. Block and
 * function replays step the interpreter on a copy of the saved start state and latch the first
 * divergence, which stays until a reset.
 */
#include "core/lockstep.h"

#include "core/cpu/dispatcher.h"
#include "core/cpu/exception_entry.h"
#include "core/cpu/generated_contract.h"
#include "core/cpu/dirty_ram_interp.h"
#include "core/cpu/interp_exec.h"
#include "core/interrupts.h"
#include "core/report_json.h"
#include "core/session_values.h"

#include <cstring>

extern "C" {
int g_ls_mode = PSX_LS_OFF;
int g_ls_replay_active = 0;
}

namespace {

// Drops the top three address bits, so 0x80010020, 0xA0010020 and 0x00010020 all compare equal as
// 0x00010020.
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kKseg0 = 0x80000000u;

// One bus access. The address is kept as the hook received it, and a replay must repeat kind, size
// and address exactly, with no masking of segments.
struct Access {
    uint8_t kind; // 0 read, 1 write
    uint8_t size; // bytes
    uint32_t addr;
    uint32_t value;
};
enum : uint8_t { kRead = 0, kWrite = 1 };

// Nesting count of regions whose accesses are not recorded.
int s_ls_suppress_record = 0;

// The recorder.
Access s_ls_trace[PSX_LS_TRACE_RECORDS];
// Records held, and below it the next record a replay must match. A replay never changes the
// count, so idx == n means the whole trace was consumed.
uint32_t s_ls_trace_n = 0;
uint32_t s_ls_trace_idx = 0;
// Set when an access found the buffer full. The trace is then only the start of the run; shadow
// and function replays refuse it.
bool s_ls_overflow = false;
// The replay asked for an access after the last record. Function lockstep reports this as an
// exhausted trace; block lockstep just stops there.
bool s_ls_replay_done = false;
bool s_ls_mismatch = false;
uint32_t s_ls_m_kind = 0, s_ls_m_pc = 0, s_ls_m_addr = 0, s_ls_m_exp = 0, s_ls_m_act = 0;
// The block and function replay loops set this before each step, because the hooks see an address
// but not the instruction behind it.
uint32_t s_ls_cur_pc = 0;

// Shadow pairs.
enum { kNoOwner = 0, kShadowRecording = 1, kShadowReplaying = 2 };
// Tells a shadow pair's use of the recorder from the other two, which set the same mode flag.
uint32_t s_ls_shadow_owner = kNoOwner;
bool s_ls_shadow_saw_exception = false;

// Block lockstep.
uint32_t s_ls_frame_lo = 0, s_ls_frame_hi = 0;
bool s_ls_record_only = false;
// A block recording is open: s_ls_R0 holds the state at its leader and s_ls_block the leader's pc.
bool s_ls_prev_valid = false;
CPUState s_ls_R0;
uint32_t s_ls_block = 0;
struct BlockDivergence {
    uint32_t found, kind, frame, block, pc, addr, expected, actual;
};
BlockDivergence s_ls_div{};
uint64_t s_ls_blocks_checked = 0;
Access s_ls_div_trace[PSX_LS_DIV_TRACE_RECORDS];
uint32_t s_ls_div_trace_n = 0;
int32_t s_ls_div_idx = -1;

// Function lockstep.
uint32_t s_lsf_frame_lo = 0, s_lsf_frame_hi = 0;
bool s_lsf_record_only = false;
bool s_lsf_active = false;
// An exception was entered since the function was armed, so its trace may hold the handler's
// accesses, which a replay of the function alone would not repeat.
bool s_lsf_saw_irq = false;
bool s_lsf_recording = false;
// The pc given on entry, kept unchanged because the exit must present the same value. s_lsf_entry
// starts equal to it but is then replaced by the first leader's KSEG0 address, where the replay
// begins.
uint32_t s_lsf_dispatch_entry = 0;
uint32_t s_lsf_entry = 0;
uint32_t s_lsf_frame = 0;
CPUState s_lsf_R0;
// Holds the latched divergence together with running counters, so a latch must fill it field by
// field; assigning a whole new value would wipe the counts.
struct FunctionDivergence {
    uint32_t found, kind, frame, entry, pc, addr, expected, actual, reg;
    uint64_t segments_checked, skipped_irq, skipped_overflow, skipped_unhandled, skipped_conflict,
        skipped_disabled;
    uint32_t trace_ops, replay_ops, steps;
};
FunctionDivergence s_lsf_div{};
Access s_lsf_div_trace[PSX_LS_DIV_TRACE_RECORDS];
uint32_t s_lsf_div_trace_n = 0;
int32_t s_lsf_div_idx = -1;

// Indexed by the PSX_LS_DIV_ values, so the order is fixed: entry 4 is "write-val", 5 "read-addr"
// and 6 "write-addr".
const char* const kBlockKindNames[] = {"none",
                                       "reg",
                                       "hi",
                                       "lo",
                                       "write-val",
                                       "read-addr",
                                       "write-addr",
                                       "trace-exhausted",
                                       "compiled-extra-ops",
                                       "path-cap"};
// Indexed by the PSX_LSF_DIV_ values, whose numbering differs from the block kinds: here
// "write-val" is 5, not 4.
const char* const kFuncKindNames[] = {"none",
                                      "gpr",
                                      "hi",
                                      "lo",
                                      "pc",
                                      "write-val",
                                      "read-addr",
                                      "write-addr",
                                      "trace-exhausted",
                                      "trace-leftover",
                                      "path-cap",
                                      "unsupported"};

// The array size is deduced, so a kind beyond the table reads as "none" instead of running past
// its end.
template <size_t N> const char* kind_name(const char* const (&names)[N], uint32_t kind) {
    return names[kind < N ? kind : 0];
}

uint32_t frame_now() {
    return uint32_t(psx_frame_count());
}

// Starts a new recording. The records themselves stay in memory but no longer count.
void clear_trace() {
    s_ls_trace_n = 0;
    s_ls_trace_idx = 0;
    s_ls_overflow = false;
    s_ls_replay_done = false;
    s_ls_mismatch = false;
    s_ls_m_kind = s_ls_m_pc = s_ls_m_addr = s_ls_m_exp = s_ls_m_act = 0;
}

// Rewinds for a replay. Unlike clear_trace it keeps the record count and the overflow flag, which
// describe the recording about to be replayed.
void start_replay() {
    s_ls_trace_idx = 0;
    s_ls_replay_done = false;
    s_ls_mismatch = false;
    s_ls_m_kind = s_ls_m_pc = s_ls_m_addr = s_ls_m_exp = s_ls_m_act = 0;
}

// Once the buffer is full, later accesses are dropped and earlier ones kept, so the trace remains
// an unbroken prefix of the run.
void record(uint8_t kind, uint32_t address, uint32_t size, uint32_t value) {
    if (s_ls_trace_n == PSX_LS_TRACE_RECORDS) {
        s_ls_overflow = true;
        return;
    }
    s_ls_trace[s_ls_trace_n++] = Access{kind, uint8_t(size), address, value};
}

// Only the first mismatch is kept; later ones in the same replay may merely follow from it.
void note_mismatch(uint32_t kind, uint32_t address, uint32_t expected, uint32_t actual) {
    if (s_ls_mismatch) return;
    s_ls_mismatch = true;
    s_ls_m_kind = kind;
    s_ls_m_pc = s_ls_cur_pc;
    s_ls_m_addr = address;
    s_ls_m_exp = expected;
    s_ls_m_act = actual;
}

// Copies the first records of the trace, 48 at most, not those around the divergence. The reported
// index counts from the start of the full trace, so an index of 100 lies outside the excerpt.
uint32_t copy_excerpt(Access* to) {
    const uint32_t n =
        s_ls_trace_n < PSX_LS_DIV_TRACE_RECORDS ? s_ls_trace_n : uint32_t(PSX_LS_DIV_TRACE_RECORDS);
    std::memcpy(to, s_ls_trace, n * sizeof(Access));
    return n;
}

// The interpreter's unsupported-instruction record, kept across a replay so that the replay
// leaves no trace in what the dispatcher reads.
struct UnsupportedState {
    uint8_t seen;
    uint32_t pc, insn;
    const char* reason;
    UnsupportedState()
        : seen(interp_exec_state()->unsupported_seen), pc(interp_unsupported()->pc),
          insn(interp_unsupported()->insn), reason(interp_unsupported()->reason) {}
    void restore() const {
        interp_exec_state()->unsupported_seen = seen;
        interp_unsupported()->pc = pc;
        interp_unsupported()->insn = insn;
        interp_unsupported()->reason = reason;
    }
};

// The mode flag alone is not enough: between ls_func_enter and the function's first leader the
// mode is still off although the recorder is already spoken for.
bool recorder_busy() {
    return s_ls_shadow_owner != kNoOwner || g_ls_mode != PSX_LS_OFF || g_ls_replay_active ||
           s_lsf_active || s_ls_prev_valid;
}

// Replays the block from s_ls_block up to the leader at `leader` on a copy of its start state.
void replay_block(uint32_t leader) {
    // Works on a copy, since the live state has already moved on to the next leader.
    CPUState scratch = s_ls_R0;
    const UnsupportedState unsupported;
    start_replay();
    g_ls_replay_active = 1;
    g_ls_mode = PSX_LS_REPLAYING;
    uint32_t pc = s_ls_block | kKseg0;
    // Running out of the 512 instructions just ends the check and is not reported as a divergence.
    for (uint32_t n = 0; n < PSX_LS_BLOCK_REPLAY_INSNS; ++n) {
        s_ls_cur_pc = pc;
        uint32_t next = pc + 4;
        const int transfer = exec_one_fetched(&scratch, pc, fetch_word(pc & kPhysMask), &next);
        // Only bus accesses are compared for a block, so nothing is left to check once the trace
        // is consumed. The leader test ignores the segment: 0x80010020 ^ 0x00010020 is 0x80000000,
        // which the mask turns into 0. With an empty trace one instruction still runs before this
        // test ends the loop.
        if (transfer || ((next ^ leader) & kPhysMask) == 0 || s_ls_mismatch || s_ls_replay_done ||
            s_ls_trace_idx >= s_ls_trace_n)
            break;
        pc = next;
    }
    // A load the replay left in its delay belongs to the copy, not to the live registers.
    dirty_ram_ld_delay_flush(scratch.gpr);
    g_ls_mode = PSX_LS_OFF;
    g_ls_replay_active = 0;
    unsupported.restore();
    ++s_ls_blocks_checked;
    if (!s_ls_mismatch) return;
    s_ls_div_trace_n = copy_excerpt(s_ls_div_trace);
    s_ls_div_idx = int32_t(s_ls_trace_idx);
    if (s_ls_div.found) return;
    // Indexed by the PSX_LS_MISMATCH_ values: 1 gives a read address, 2 a write address and 3 a
    // write value.
    static const uint32_t kFromMismatch[] = {PSX_LS_DIV_NONE, PSX_LS_DIV_READ_ADDR,
                                             PSX_LS_DIV_WRITE_ADDR, PSX_LS_DIV_WRITE_VAL};
    s_ls_div = BlockDivergence{1,           kFromMismatch[s_ls_m_kind & 3],
                               frame_now(), s_ls_block,
                               s_ls_m_pc,   s_ls_m_addr,
                               s_ls_m_exp,  s_ls_m_act};
}

// Takes the trace position from the shared recorder, so it must run before another recording or
// replay resets it.
void latch_function(uint32_t kind, uint32_t pc, uint32_t addr, uint32_t expected, uint32_t actual,
                    uint32_t reg, uint32_t frame, uint32_t entry, uint32_t steps) {
    FunctionDivergence& d = s_lsf_div;
    d.found = 1;
    d.kind = kind;
    d.frame = frame;
    d.entry = entry;
    d.pc = pc;
    d.addr = addr;
    d.expected = expected;
    d.actual = actual;
    d.reg = reg;
    d.trace_ops = s_ls_trace_n;
    d.replay_ops = s_ls_trace_idx;
    d.steps = steps;
    s_lsf_div_trace_n = copy_excerpt(s_lsf_div_trace);
    s_lsf_div_idx = int32_t(s_ls_trace_idx);
}

// The trace excerpt of a report: "W4:80120004=00000007" per record.
void write_trace(ReportJson& out, const Access* trace, uint32_t n) {
    out.open("\"trace\":[", ']');
    for (uint32_t i = 0; i < n && !out.cut(); ++i)
        out.add("%s\"%c%u:%08X=%08X\"", i ? "," : "", trace[i].kind == kWrite ? 'W' : 'R',
                unsigned(trace[i].size), trace[i].addr, trace[i].value);
    out.close();
}

} // namespace

extern "C" {

// A replay read that cannot be answered yields 0 and leaves the position alone; the replay loops
// here check the flags after each step and stop, so the 0 is not carried further.
uint32_t ls_read_hook(uint32_t address, uint32_t size, uint32_t value) {
    if (g_ls_mode == PSX_LS_RECORDING) {
        record(kRead, address, size, value);
        return value;
    }
    if (g_ls_mode != PSX_LS_REPLAYING) return value;
    if (s_ls_trace_idx >= s_ls_trace_n) {
        s_ls_replay_done = true;
        return 0;
    }
    const Access& r = s_ls_trace[s_ls_trace_idx];
    if (r.kind == kRead && r.size == size && r.addr == address) {
        ++s_ls_trace_idx;
        return r.value;
    }
    // Expected is the address the replay asked for, actual the recorded one. They are equal when
    // only the kind or size differs, as with a halfword replayed against a word at the same
    // address.
    note_mismatch(PSX_LS_MISMATCH_READ, address, address, r.addr);
    return 0;
}

void ls_write_hook(uint32_t address, uint32_t size, uint32_t value) {
    if (g_ls_mode == PSX_LS_RECORDING) {
        record(kWrite, address, size, value);
        return;
    }
    if (g_ls_mode != PSX_LS_REPLAYING) return;
    if (s_ls_trace_idx >= s_ls_trace_n) {
        s_ls_replay_done = true;
        return;
    }
    const Access& r = s_ls_trace[s_ls_trace_idx];
    if (r.kind == kWrite && r.size == size && r.addr == address) {
        // The position moves before the value is compared. A wrong value in record 7 therefore
        // leaves the index at 8, while a wrong address there leaves it at 7.
        ++s_ls_trace_idx;
        if (r.value != value) note_mismatch(PSX_LS_MISMATCH_WRITE_VAL, address, value, r.value);
        return;
    }
    note_mismatch(PSX_LS_MISMATCH_WRITE, address, address, r.addr);
}

// For a function the flag discards the run on exit; for a shadow recording it is only handed to
// the caller, who decides.
void ls_note_exception_entry(void) {
    if (s_lsf_active) s_lsf_saw_irq = true;
    if (s_ls_shadow_owner == kShadowRecording) s_ls_shadow_saw_exception = true;
}

void ls_suppress_begin(void) {
    ++s_ls_suppress_record;
}

void ls_suppress_end(void) {
    if (s_ls_suppress_record > 0) --s_ls_suppress_record;
}

int ls_suppress_depth(void) {
    return s_ls_suppress_record;
}

void ls_suppress_clear(void) {
    s_ls_suppress_record = 0;
}

int ls_shadow_record_begin(void) {
    if (recorder_busy()) return 0;
    clear_trace();
    s_ls_shadow_saw_exception = false;
    s_ls_shadow_owner = kShadowRecording;
    g_ls_mode = PSX_LS_RECORDING;
    return 1;
}

// An overflow returns 0, yet the recorder is released and the outputs are filled all the same. The
// trace stays in place for ls_shadow_replay_begin.
int ls_shadow_record_end(uint32_t* n, uint32_t* saw_exception) {
    if (s_ls_shadow_owner != kShadowRecording) return 0;
    g_ls_mode = PSX_LS_OFF;
    s_ls_shadow_owner = kNoOwner;
    if (n) *n = s_ls_trace_n;
    if (saw_exception) *saw_exception = s_ls_shadow_saw_exception ? 1 : 0;
    return s_ls_overflow ? 0 : 1;
}

// Replays whatever the trace holds, so no other recording may start between the end of the shadow
// recording and this call.
int ls_shadow_replay_begin(void) {
    if (s_ls_shadow_owner != kNoOwner || g_ls_mode != PSX_LS_OFF || g_ls_replay_active ||
        s_ls_overflow)
        return 0;
    start_replay();
    s_ls_shadow_owner = kShadowReplaying;
    g_ls_replay_active = 1;
    g_ls_mode = PSX_LS_REPLAYING;
    return 1;
}

int ls_shadow_replay_end(uint32_t* idx, uint32_t* kind, uint32_t* pc, uint32_t* addr,
                         uint32_t* expected, uint32_t* actual) {
    if (s_ls_shadow_owner != kShadowReplaying) return 0;
    g_ls_mode = PSX_LS_OFF;
    g_ls_replay_active = 0;
    s_ls_shadow_owner = kNoOwner;
    if (idx) *idx = s_ls_trace_idx;
    if (kind) *kind = s_ls_mismatch ? s_ls_m_kind : 0;
    if (pc) *pc = s_ls_m_pc;
    if (addr) *addr = s_ls_m_addr;
    if (expected) *expected = s_ls_m_exp;
    if (actual) *actual = s_ls_m_act;
    // A replay that stopped early fails too: with 10 records and 9 consumed there is no mismatch,
    // but the index falls short of the count.
    return s_ls_trace_idx == s_ls_trace_n && !s_ls_replay_done && !s_ls_mismatch ? 1 : 0;
}

// Switches the mode off without asking who set it, so it belongs to a caller whose shadow pair
// holds the recorder.
void ls_shadow_abort(void) {
    g_ls_mode = PSX_LS_OFF;
    g_ls_replay_active = 0;
    s_ls_shadow_owner = kNoOwner;
    s_ls_shadow_saw_exception = false;
}

// Both ends are inclusive: a window of 120 to 120 covers that single frame.
void ls_set_window(uint32_t frame_lo, uint32_t frame_hi) {
    s_ls_frame_lo = frame_lo;
    s_ls_frame_hi = frame_hi;
}

void ls_set_record_only(int on) {
    s_ls_record_only = on != 0;
}

void ls_func_set_window(uint32_t frame_lo, uint32_t frame_hi) {
    s_lsf_frame_lo = frame_lo;
    s_lsf_frame_hi = frame_hi;
}

void ls_func_set_record_only(int on) {
    s_lsf_record_only = on != 0;
}

void ls_at_leader(uint32_t pc, const CPUState* cpu) {
    if (s_lsf_active) {
        // The function's first leader starts its recording.
        if (cpu && !s_lsf_recording && !s_lsf_div.found && g_ls_mode == PSX_LS_OFF) {
            // Taken here because ls_func_enter is given no CPU state. Later leaders of the same
            // function find s_lsf_recording set and leave the snapshot alone.
            s_lsf_R0 = *cpu;
            s_lsf_entry = pc | kKseg0;
            clear_trace();
            s_lsf_recording = true;
            g_ls_mode = PSX_LS_RECORDING;
        }
        // An armed function has the recorder to itself, so block lockstep pauses until it exits.
        return;
    }
    if (!cpu || s_ls_frame_hi == 0 || g_ls_mode == PSX_LS_REPLAYING || s_ls_div.found) return;
    const uint32_t frame = frame_now();
    if (frame < s_ls_frame_lo || frame > s_ls_frame_hi) {
        // Leaving the window drops an open block unchecked. The owner test keeps this from ending
        // a shadow pair's recording.
        if (g_ls_mode == PSX_LS_RECORDING && s_ls_shadow_owner == kNoOwner) {
            g_ls_mode = PSX_LS_OFF;
            s_ls_prev_valid = false;
        }
        return;
    }
    // This leader ends the block opened at the previous one. It has to be replayed before the code
    // below clears the trace for the next block.
    if (g_ls_mode == PSX_LS_RECORDING && s_ls_prev_valid) {
        g_ls_mode = PSX_LS_OFF;
        if (s_ls_record_only)
            ++s_ls_blocks_checked;
        else
            replay_block(pc);
        s_ls_prev_valid = false;
        if (s_ls_div.found) return;
    }
    // Only leaders from 0x10000 up to the end of the 2 MB of RAM open a block: 0x80012340 passes,
    // while 0x8000A000 and 0xBFC00000 do not. A mode still on here belongs to a shadow recording,
    // which must not be disturbed.
    const uint32_t phys = pc & kPhysMask;
    if (phys < 0x10000u || phys > 0x1FFFFFu || g_ls_mode != PSX_LS_OFF) return;
    s_ls_R0 = *cpu;
    s_ls_block = pc;
    clear_trace();
    s_ls_prev_valid = true;
    g_ls_mode = PSX_LS_RECORDING;
}

void ls_func_enter(uint32_t pc, int enabled) {
    if (!enabled || s_lsf_frame_hi == 0 || s_lsf_div.found) return;
    // A call made inside an armed function also ends up here. It is counted as skipped, and the
    // outer function's replay steps through it as part of its own path.
    if (g_ls_replay_active || g_ls_mode != PSX_LS_OFF || s_lsf_active) {
        ++s_lsf_div.skipped_conflict;
        return;
    }
    if (psx_get_in_exception()) {
        ++s_lsf_div.skipped_irq;
        return;
    }
    const uint32_t frame = frame_now();
    if (frame < s_lsf_frame_lo || frame > s_lsf_frame_hi) {
        ++s_lsf_div.skipped_disabled;
        return;
    }
    // Accepts the same range as block lockstep, in 64 KB steps: 0x801FFFFC gives 0x1F0000 and
    // passes, 0x80200000 gives 0x200000 and does not. A pc outside it is not counted as skipped.
    const uint32_t region = pc & 0x1FFF0000u;
    if (region < 0x10000u || region > 0x1F0000u) return;
    s_lsf_dispatch_entry = s_lsf_entry = pc;
    s_lsf_frame = frame;
    s_lsf_saw_irq = false;
    // Armed but not recording yet: the mode stays off until ls_at_leader sees the first leader.
    s_lsf_active = true;
    s_lsf_recording = false;
}

void ls_func_exit(uint32_t pc, const CPUState* after, int completed) {
    if (!s_lsf_active) return;
    // Recording stops before anything else, so that nothing done from here on is added to the
    // trace.
    g_ls_mode = PSX_LS_OFF;
    s_lsf_active = false;
    FunctionDivergence& d = s_lsf_div;
    // Each exit adds to exactly one counter, the first reason that applies. A pc other than the
    // armed one ends the run unchecked.
    if (pc != s_lsf_dispatch_entry)
        ++d.skipped_conflict;
    else if (!s_lsf_recording || !completed || !after)
        ++d.skipped_unhandled;
    else if (s_lsf_saw_irq)
        ++d.skipped_irq;
    else if (s_ls_overflow)
        ++d.skipped_overflow;
    else if (s_lsf_record_only)
        ++d.segments_checked;
    else
        lsf_replay_and_compare(after, s_lsf_frame, s_lsf_entry);
    s_lsf_recording = false;
}

// Steps the interpreter from the saved start state until it arrives where the compiled run
// resumed, then compares pc, registers, hi and lo with `after`. Every report takes the
// interpreter's value as expected and the compiled run's as actual.
void lsf_replay_and_compare(const CPUState* after, uint32_t frame, uint32_t entry) {
    CPUState scratch = s_lsf_R0;
    const UnsupportedState unsupported;
    // Both globals are put back after the replay, so that stepping the copy does not alter what
    // the live run left in them.
    const uint32_t store_pc = g_debug_last_store_pc;
    const uint32_t func_addr = psx_dispatcher()->current_func_addr;
    start_replay();
    g_ls_replay_active = 1;
    g_ls_mode = PSX_LS_REPLAYING;

    // Step until the pc reaches the compiled run's resume address with the trace consumed.
    const uint32_t goal = after->pc;
    uint32_t pc = entry;
    uint32_t steps = 0;
    bool unsupported_met = false, capped = false, reached = false;
    uint32_t unsupported_word = 0;
    for (;;) {
        // Arriving at the address is not enough, since a loop or recursion may pass it earlier;
        // unconsumed records show that the run goes on. A goal of 0 is never accepted as reached.
        if (goal != 0 && ((pc ^ goal) & kPhysMask) == 0 && s_ls_trace_idx == s_ls_trace_n) {
            reached = true;
            break;
        }
        if (steps == PSX_LSF_REPLAY_CAP) {
            capped = true;
            break;
        }
        s_ls_cur_pc = pc;
        // Cleared before each step, so that a set flag afterwards can only come from this
        // instruction.
        interp_exec_state()->unsupported_seen = 0;
        scratch.pc = pc;
        uint32_t next = pc + 4;
        const int transfer = exec_one_fetched(&scratch, pc, fetch_word(pc & kPhysMask), &next);
        ++steps;
        if (interp_exec_state()->unsupported_seen) {
            unsupported_met = true;
            unsupported_word = interp_unsupported()->insn;
            break;
        }
        // An unsupported instruction leaves the loop before this line, so its report names its own
        // pc. After a mismatch the pc has already moved on to where the replay would continue.
        pc = transfer ? scratch.pc : next;
        if (s_ls_mismatch || s_ls_replay_done) break;
    }

    // A load the replay left in its delay belongs to the copy, not to the live registers.
    dirty_ram_ld_delay_flush(scratch.gpr);
    g_ls_mode = PSX_LS_OFF;
    g_ls_replay_active = 0;
    unsupported.restore();
    g_debug_last_store_pc = store_pc;
    psx_dispatcher()->current_func_addr = func_addr;
    ++s_lsf_div.segments_checked;
    if (s_lsf_div.found) return;

    auto latch = [&](uint32_t kind, uint32_t addr, uint32_t expected, uint32_t actual,
                     uint32_t reg) {
        latch_function(kind, pc, addr, expected, actual, reg, frame, entry, steps);
    };
    // The causes are tested before the final state, because registers left by a replay that
    // stopped halfway would differ without meaning anything.
    if (unsupported_met) return latch(PSX_LSF_DIV_UNSUPPORTED, 0, 0, unsupported_word, 0);
    if (capped) return latch(PSX_LSF_DIV_PATH_CAP, 0, goal, pc, 0);
    if (s_ls_mismatch) {
        static const uint32_t kFromMismatch[] = {PSX_LSF_DIV_TRACE_EXHAUSTED, PSX_LSF_DIV_READ_ADDR,
                                                 PSX_LSF_DIV_WRITE_ADDR, PSX_LSF_DIV_WRITE_VAL};
        return latch(kFromMismatch[s_ls_m_kind & 3], s_ls_m_addr, s_ls_m_exp, s_ls_m_act, 0);
    }
    if (s_ls_replay_done) return latch(PSX_LSF_DIV_TRACE_EXHAUSTED, 0, 0, 0, 0);
    if (!reached) return latch(PSX_LSF_DIV_PATH_CAP, 0, goal, pc, 0);
    if (s_ls_trace_idx != s_ls_trace_n)
        return latch(PSX_LSF_DIV_TRACE_LEFTOVER, 0, s_ls_trace_n, s_ls_trace_idx, 0);
    // The goal test ignored the segment, but this one does not: 0x80010020 against 0x00010020 ends
    // the loop and is then latched as a pc divergence.
    if (pc != after->pc) return latch(PSX_LSF_DIV_PC, 0, pc, after->pc, 0);
    // Only the lowest-numbered differing register is reported.
    for (uint32_t r = 0; r < 32; ++r)
        if (scratch.gpr[r] != after->gpr[r])
            return latch(PSX_LSF_DIV_GPR, 0, scratch.gpr[r], after->gpr[r], r);
    if (scratch.hi != after->hi) return latch(PSX_LSF_DIV_HI, 0, scratch.hi, after->hi, 0);
    if (scratch.lo != after->lo) return latch(PSX_LSF_DIV_LO, 0, scratch.lo, after->lo, 0);
}

int ls_get_diverge_json(char* buf, int size) {
    ReportJson out(buf, size);
    const BlockDivergence& d = s_ls_div;
    out.open("{", '}');
    out.add("\"found\":%d,\"kind\":\"%s\",\"frame\":%u,\"block\":\"0x%08X\",\"pc\":\"0x%08X\","
            "\"addr\":\"0x%08X\",",
            int(d.found), kind_name(kBlockKindNames, d.kind), d.frame, d.block, d.pc, d.addr);
    // "reg" is a constant 0, as block lockstep compares no registers.
    out.add("\"interp_expected\":\"0x%08X\",\"compiled_actual\":\"0x%08X\",\"reg\":0,"
            "\"blocks_checked\":%llu,\"window\":[%u,%u],\"div_idx\":%d,",
            d.expected, d.actual, (unsigned long long)s_ls_blocks_checked, s_ls_frame_lo,
            s_ls_frame_hi, s_ls_div_idx);
    write_trace(out, s_ls_div_trace, s_ls_div_trace_n);
    out.close();
    return out.finish();
}

int ls_get_func_json(char* buf, int size) {
    ReportJson out(buf, size);
    const FunctionDivergence& d = s_lsf_div;
    out.open("{", '}');
    out.add("\"found\":%d,\"kind\":\"%s\",\"frame\":%u,\"entry\":\"0x%08X\",\"pc\":\"0x%08X\","
            "\"addr\":\"0x%08X\",",
            int(d.found), kind_name(kFuncKindNames, d.kind), d.frame, d.entry, d.pc, d.addr);
    out.add("\"interp_expected\":\"0x%08X\",\"compiled_actual\":\"0x%08X\",\"reg\":%d,", d.expected,
            d.actual, int(d.reg));
    out.add("\"segments_checked\":%llu,\"skipped_irq\":%llu,\"skipped_overflow\":%llu,"
            "\"skipped_unhandled\":%llu,\"skipped_conflict\":%llu,\"skipped_disabled\":%llu,",
            (unsigned long long)d.segments_checked, (unsigned long long)d.skipped_irq,
            (unsigned long long)d.skipped_overflow, (unsigned long long)d.skipped_unhandled,
            (unsigned long long)d.skipped_conflict, (unsigned long long)d.skipped_disabled);
    out.add("\"window\":[%u,%u],\"trace_ops\":%u,\"replay_ops\":%u,\"steps\":%u,\"div_idx\":%d,",
            s_lsf_frame_lo, s_lsf_frame_hi, d.trace_ops, d.replay_ops, d.steps, s_lsf_div_idx);
    write_trace(out, s_lsf_div_trace, s_lsf_div_trace_n);
    out.close();
    return out.finish();
}

// Clears the frame windows and record-only switches too, so lockstep stays off until it is set up
// again. The trace records and saved CPU states are left as they are, since they are read only
// after a new recording has filled them. An index of -1 means no divergence.
void ls_reset(void) {
    g_ls_mode = PSX_LS_OFF;
    g_ls_replay_active = 0;
    s_ls_suppress_record = 0;
    clear_trace();
    s_ls_cur_pc = 0;
    s_ls_shadow_owner = kNoOwner;
    s_ls_shadow_saw_exception = false;
    s_ls_frame_lo = s_ls_frame_hi = 0;
    s_ls_record_only = false;
    s_ls_prev_valid = false;
    s_ls_block = 0;
    s_ls_div = BlockDivergence{};
    s_ls_blocks_checked = 0;
    s_ls_div_trace_n = 0;
    s_ls_div_idx = -1;
    s_lsf_frame_lo = s_lsf_frame_hi = 0;
    s_lsf_record_only = false;
    s_lsf_active = s_lsf_saw_irq = s_lsf_recording = false;
    s_lsf_dispatch_entry = s_lsf_entry = s_lsf_frame = 0;
    s_lsf_div = FunctionDivergence{};
    s_lsf_div_trace_n = 0;
    s_lsf_div_idx = -1;
}

} // extern "C"
