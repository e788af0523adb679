/*
 * Logs thread events and reads of watched words into two separate rings, sharing one configuration
 * and one table of last writers. Stores update that table, and each event or read copies from it,
 * so a record shows who had written the watched words by then. Recording needs the trace armed and
 * not frozen. An event at the trigger pc freezes both rings and the table until a reset.
 */
#include "trace/parity_trace.h"

#include "platform/lazy_array.h"

#include <cstring>

namespace {

struct Config {
    uint32_t watched_tcb, trigger_pc, epc_offset, state_offset;
    uint32_t watch[PARITY_WATCH_MAX];
    uint32_t count;
};

struct Writer {
    uint32_t pc;
    uint64_t cycle;
    uint32_t frame;
    uint32_t tcb;
};

Config s_config;
int s_frozen = 0;
uint64_t s_total = 0, s_reads_total = 0;
// Thread found by the latest parity_trace_record call; stores are attributed to it without looking
// the thread up again.
uint32_t s_current_tcb = 0;
Writer s_writers[PARITY_WATCH_MAX];
platform::LazyArray<ParityTraceRecord, PARITY_RING_CAPACITY> s_ring;
platform::LazyArray<ParityTraceRecord, PARITY_RING_CAPACITY> s_reads;

// Drops the top three address bits, so 0x80001000 and 0xA0001000 both compare as 0x00001000.
constexpr uint32_t kPhys = 0x1FFFFFFF;
constexpr uint32_t kCurrentTcbPointer = 0x108;

void copy_writers(ParityTraceRecord& r) {
    for (int i = 0; i < PARITY_WATCH_MAX; ++i) {
        r.writer_pc[i] = s_writers[i].pc;
        r.writer_cycle[i] = s_writers[i].cycle;
        r.writer_frame[i] = s_writers[i].frame;
        r.writer_tcb[i] = s_writers[i].tcb;
    }
}

// Copies the newest records, oldest first. With total 131075 and n = 5 it starts at 131070, so the
// slots read are 131070, 131071, 0, 1 and 2.
uint32_t copy_out(const ParityTraceRecord* ring, uint64_t total, ParityTraceRecord* out,
                  uint32_t n) {
    if (!out || n == 0) return 0;
    uint64_t take = n;
    if (take > total) take = total;
    if (take > PARITY_RING_CAPACITY) take = PARITY_RING_CAPACITY;
    for (uint64_t i = 0; i < take; ++i)
        out[i] = ring[(total - take + i) % PARITY_RING_CAPACITY];
    return static_cast<uint32_t>(take);
}

} // namespace

extern "C" {
int g_parity_trace_armed = 0;
}

// Unused slots are set to 0, which the other functions take as no watch. Events, the frozen flag
// and the last writers stay as they were; parity_trace_reset clears those.
extern "C" void parity_trace_config(uint32_t watched_tcb, uint32_t trigger_pc, uint32_t epc_offset,
                                    uint32_t state_offset, const uint32_t* watch, int count) {
    if (count < 0) count = 0;
    if (count > PARITY_WATCH_MAX) count = PARITY_WATCH_MAX;
    s_config.watched_tcb = watched_tcb;
    s_config.trigger_pc = trigger_pc;
    s_config.epc_offset = epc_offset;
    s_config.state_offset = state_offset;
    s_config.count = static_cast<uint32_t>(count);
    for (int i = 0; i < PARITY_WATCH_MAX; ++i)
        s_config.watch[i] = (watch && i < count) ? watch[i] : 0;
    s_reads_total = 0;
}

// Arming does not lift a freeze: a frozen trace stays silent until parity_trace_reset.
extern "C" void parity_trace_arm(int flag) {
    g_parity_trace_armed = flag != 0;
}

// The configuration and the armed flag survive, so an armed trace starts recording again at once.
extern "C" void parity_trace_reset(void) {
    s_total = s_reads_total = 0;
    s_frozen = 0;
    s_current_tcb = 0;
    std::memset(s_writers, 0, sizeof s_writers);
    s_ring.clear();
    s_reads.clear();
}

extern "C" int parity_trace_is_armed(void) {
    return g_parity_trace_armed;
}
extern "C" int parity_trace_is_frozen(void) {
    return s_frozen;
}
extern "C" uint64_t parity_trace_total(void) {
    return s_total;
}
extern "C" uint64_t parity_trace_reads_total(void) {
    return s_reads_total;
}

extern "C" void parity_trace_record(uint32_t kind, uint32_t target, uint32_t ra, uint32_t sp,
                                    uint32_t pc, ParityReadFn reader, struct CPUState* cpu,
                                    uint64_t host_cycle, uint32_t host_frame) {
    if (!reader || !g_parity_trace_armed || s_frozen) return;
    // Two reads are needed: the word at the fixed address is a pointer, and the word it points to
    // is the TCB. A null pointer gives TCB 0.
    const uint32_t pointer = reader(cpu, kCurrentTcbPointer);
    const uint32_t tcb = pointer ? reader(cpu, pointer) : 0;
    // Set before the filter below, so that stores made while another thread runs are not put down
    // to the watched one.
    s_current_tcb = tcb;
    // A watched TCB of 0 lets events of every thread through, and the saved EPC and state then
    // stay 0.
    if (s_config.watched_tcb && tcb != s_config.watched_tcb) return;
    ParityTraceRecord& r = s_ring[s_total % PARITY_RING_CAPACITY];
    std::memset(&r, 0, sizeof r);
    r.seq = s_total;
    r.host_frame = host_frame;
    r.kind = kind;
    r.host_cycle = host_cycle;
    r.current_tcb = tcb;
    r.target = target;
    r.ra = ra;
    r.sp = sp;
    r.pc = pc;
    if (s_config.watched_tcb) {
        r.watched_epc = reader(cpu, s_config.watched_tcb + s_config.epc_offset);
        r.watched_state = reader(cpu, s_config.watched_tcb + s_config.state_offset);
    }
    for (uint32_t i = 0; i < s_config.count; ++i)
        if (s_config.watch[i]) r.watch_values[i] = reader(cpu, s_config.watch[i]);
    copy_writers(r);
    ++s_total;
    // Tested after the filter, so an event of another thread cannot freeze the trace. The trigger
    // event is already counted and stays as the newest record, its own kind replaced.
    if (s_config.trigger_pc && pc == s_config.trigger_pc) {
        r.kind = PARITY_EVENT_TRIGGER;
        s_frozen = 1;
    }
}

extern "C" void parity_trace_note_write(uint32_t address, uint32_t length, uint32_t writer_pc,
                                        uint64_t host_cycle, uint32_t host_frame) {
    // Meant for every guest store, so the disarmed case is marked as the likely one.
    if (__builtin_expect(!g_parity_trace_armed, 1) || s_frozen) return;
    const uint32_t lo = address & kPhys;
    // A length of 0 counts as one byte.
    const uint32_t hi = lo + (length ? length : 1);
    for (uint32_t i = 0; i < s_config.count; ++i) {
        const uint32_t w = s_config.watch[i] & kPhys;
        // Overlap of [lo, hi) with the four bytes from w: for a watch at 0x1000, a 2-byte store at
        // 0x1002 counts and one at 0x1004 does not. The loop goes on after a match, as one store
        // can touch several watched words.
        if (!s_config.watch[i] || hi <= w || lo >= w + 4) continue;
        s_writers[i] = {writer_pc, host_cycle, host_frame, s_current_tcb};
    }
}

extern "C" void parity_trace_note_read(uint32_t address, uint32_t first, uint32_t second,
                                       uint64_t host_cycle, uint32_t host_frame) {
    if (!g_parity_trace_armed || s_frozen) return;
    const uint32_t a = address & kPhys;
    for (uint32_t i = 0; i < s_config.count; ++i) {
        const uint32_t w = s_config.watch[i] & kPhys;
        // Matches up to three bytes either side, so a watch at 0x1000 takes 0x0FFD to 0x1003. The
        // larger value comes first in the subtraction to keep it from wrapping.
        if (!s_config.watch[i] || (a > w ? a - w : w - a) >= 4) continue;
        ParityTraceRecord& r = s_reads[s_reads_total % PARITY_RING_CAPACITY];
        std::memset(&r, 0, sizeof r);
        r.seq = s_reads_total;
        r.host_frame = host_frame;
        r.host_cycle = host_cycle;
        r.kind = PARITY_EVENT_FUNCTION_ENTRY;
        // Read records reuse the event layout: target holds the second value, watched_epc the
        // unmasked address and pc the first value. Only slot i of the watch arrays is filled,
        // which tells which watch matched.
        r.target = second;
        r.watched_epc = address;
        r.pc = first;
        r.watch_values[i] = first;
        r.writer_pc[i] = s_writers[i].pc;
        r.writer_cycle[i] = s_writers[i].cycle;
        r.writer_frame[i] = s_writers[i].frame;
        r.writer_tcb[i] = s_writers[i].tcb;
        ++s_reads_total;
        // One read gives at most one record, for the lowest matching slot.
        return;
    }
}

extern "C" uint32_t parity_trace_get(ParityTraceRecord* out, uint32_t n) {
    return copy_out(s_ring.data(), s_total, out, n);
}

extern "C" uint32_t parity_trace_reads_get(ParityTraceRecord* out, uint32_t n) {
    return copy_out(s_reads.data(), s_reads_total, out, n);
}

extern "C" const char* parity_kind_str(uint32_t kind) {
    static const char* const kNames[] = {"dispatch", "changethread", "rfe",    "yield",
                                         "save",     "restore",      "trigger"};
    // The limit is the number of names above, which follow the PARITY_EVENT order; a new kind
    // needs both changed.
    return kind < 7 ? kNames[kind] : "?";
}
