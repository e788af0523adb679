/*
 * Records calls to watched guest addresses in two rings, one entry per crossing and one summary
 * per frame, and can halt the program on a limit. Each note first checks the target against the
 * watch list, then updates the running frame's counters, stores a detail record and last tests the
 * thresholds. A crossing in a new frame closes the previous frame's summary. The JSON report reads
 * the same rings and counters, and a reset returns them to their start. The shared state has no
 * locking here.
 */
#include "core/boundary_probe.h"

#include "core/cpu/cycle_clock.h"
#include "core/interrupts.h"
#include "core/report_json.h"
#include "config/env_switch.h"
#include "trace/fatal_halt.h"
#include "core/session_values.h"

#include <pthread.h>

#include <cstdlib>

namespace {

BoundaryProbeState s_bp;
int s_env_done = 0; // the thresholds' switches were read

// Drops the top three address bits, so the cached and uncached mirrors of one location compare
// equal: 0x80010000 and 0xA0010000 both become 0x00010000.
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kA954 = 0x8001A954u;
constexpr uint64_t kDetailContext = 24;
const char* const kOpNames[] = {"JAL", "JALR", "JR", "J", "DD", "BR", "RES"};
constexpr char kTripMessage[] = "xprobe: interp<->compiled boundary onset trip (per-frame "
                                "crossings/host-stack over armed threshold — see xprobe rings)";

uint32_t s_xprobe_watch[PSX_XPROBE_WATCH_MAX];
int s_xprobe_watch_n = 0;
bool s_xprobe_watch_env_done = false;
bool s_xprobe_tripped = false;

// Counters of the frame now open; -1 means no watched crossing has been noted since the reset, so
// there is no summary to close.
int64_t s_xf_frame = -1;
uint32_t s_xf_crossings = 0;
uint32_t s_xf_a954 = 0;
int32_t s_xf_depth_max = 0;
uint32_t s_xf_stk_max_kb = 0;
uint64_t s_xf_cyc_start = 0;
int64_t s_xf_first_depth_frame = -1;
int64_t s_xf_first_depth_cycle = -1;

// Watch list text: numbers (decimal, 0x hexadecimal, leading-0 octal) separated by tabs,
// spaces, commas or semicolons; stops at the first thing that is not a number.
void parse_watch_list(const char* list) {
    // The old list goes first, so a null or empty text leaves nothing watched. Numbers past the
    // 32nd are ignored.
    s_xprobe_watch_n = 0;
    if (!list) return;
    const char* p = list;
    while (s_xprobe_watch_n < PSX_XPROBE_WATCH_MAX) {
        while (*p == '\t' || *p == ' ' || *p == ',' || *p == ';')
            ++p;
        if (!*p) return;
        char* end = nullptr;
        const unsigned long long v = std::strtoull(p, &end, 0);
        // strtoull leaves end at p when it finds no digits; without this return the loop would
        // stay on the same character, adding zeros until the list was full.
        if (end == p) return;
        s_xprobe_watch[s_xprobe_watch_n++] = uint32_t(v) & kPhysMask;
        p = end;
    }
}

void read_thresholds_from_env() {
    if (s_env_done) return;
    // Set before reading, so the environment is consulted once until the next reset.
    s_env_done = 1;
    struct {
        const char* name;
        int* value;
    } const vars[] = {{"PSX_XPROBE_FRAME_TRIP", &s_bp.frame_trip},
                      {"PSX_XPROBE_STK_KB", &s_bp.stk_kb},
                      {"PSX_XPROBE_WARMUP", &s_bp.warmup}};
    for (const auto& v : vars) {
        const char* text = psx_env_str(v.name);
        // An unset or empty variable leaves the current threshold alone. Text that does not start
        // with a number gives 0, which turns that limit off.
        if (text && *text) *v.value = int(std::strtol(text, nullptr, 10));
    }
}

// Host stack in use by this thread, KiB: from the top of its stack to the current frame.
uint32_t host_stack_kb() {
    // The top is looked up once per thread and kept, since each thread has its own stack and the
    // query is too costly for every crossing.
    static thread_local uintptr_t top = 0;
    if (top == 0) {
        pthread_attr_t attr;
        void* lo = nullptr;
        size_t size = 0;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            pthread_attr_getstack(&attr, &lo, &size);
            pthread_attr_destroy(&attr);
        }
        // pthread_attr_getstack gives the lowest address, so base plus size is the end the stack
        // grows down from. If the query fails both stay 0, the function returns 0 and the next
        // call tries again.
        top = uintptr_t(lo) + size;
    }
    const uintptr_t here = uintptr_t(__builtin_frame_address(0));
    return here < top ? uint32_t((top - here) / 1024) : 0;
}

void push_summary() {
    // The sequence only grows between resets and its remainder picks the slot: with 512 records,
    // number 513 lands in slot 1 over the older entry.
    XprobeSummary& s = s_bp.summary[s_bp.summary_seq++ % PSX_XPROBE_SUMMARY_RECORDS];
    s = XprobeSummary{
        uint32_t(s_xf_frame), s_xf_crossings,  s_xf_a954,
        s_xf_depth_max,       s_xf_stk_max_kb, psx_get_cycle_count() - s_xf_cyc_start};
}

// The table argument limits which names are known: with 7, operation 6 prints as RES, with 6 it
// prints as a question mark.
const char* op_name(uint8_t op, size_t table) {
    return op < table ? kOpNames[op] : "?";
}

void write_detail(ReportJson& out, const XprobeDetail& d, bool first, bool with_irq) {
    out.add("%s{\"f\":%u,\"cyc\":%llu,\"op\":\"%s\",\"site\":%u,\"src\":\"0x%08X\","
            "\"tgt\":\"0x%08X\",\"ds\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"d\":%u,"
            "\"stk\":%u",
            first ? "" : ",", d.frame, (unsigned long long)d.cycle, op_name(d.op, with_irq ? 6 : 7),
            unsigned(d.site), d.src, d.tgt, d.ds, d.sp, d.ra, unsigned(d.depth), d.stk);
    if (with_irq) out.add(",\"ist\":\"0x%X\",\"imk\":\"0x%X\"", d.istat, d.imask);
    out.add("}");
}

} // namespace

extern "C" BoundaryProbeState* psx_boundary_probe(void) {
    return &s_bp;
}

extern "C" void dirty_ram_xprobe_arm(int frame_trip, int stk_kb, int warmup) {
    s_bp.frame_trip = frame_trip;
    s_bp.stk_kb = stk_kb;
    s_bp.warmup = warmup;
    s_xprobe_tripped = false;
}

extern "C" void dirty_ram_xprobe_watch_set(const char* list) {
    parse_watch_list(list);
    // Marks the list as settled, so the first lookup does not replace it with the one from the
    // environment.
    s_xprobe_watch_env_done = true;
}

extern "C" int dirty_ram_xprobe_watch_get(int index, uint32_t* address) {
    if (index < 0 || index >= s_xprobe_watch_n) return 0;
    if (address) *address = s_xprobe_watch[index];
    return 1;
}

extern "C" int dirty_ram_xprobe_watch_count(void) {
    return s_xprobe_watch_n;
}

// The first lookup after a reset loads the list from the environment. The address is masked like
// the stored entries, so the caller may pass any mirror of it.
extern "C" int g_xprobe_watch(uint32_t address) {
    if (!s_xprobe_watch_env_done) {
        s_xprobe_watch_env_done = true;
        parse_watch_list(psx_env_str("PSX_XPROBE_WATCH"));
    }
    const uint32_t phys = address & kPhysMask;
    for (int i = 0; i < s_xprobe_watch_n; ++i)
        if (s_xprobe_watch[i] == phys) return 1;
    return 0;
}

extern "C" int dirty_ram_xprobe_call_note(CPUState* cpu, uint32_t target, uint32_t ret,
                                          uint32_t site) {
    if (!g_xprobe_watch(target)) return 0;
    const uint32_t frame = uint32_t(psx_frame_count());
    const uint64_t now = psx_get_cycle_count();
    if (s_xf_frame == int64_t(frame)) {
        ++s_xf_crossings;
    } else {
        // Has to come before the counters are cleared, as the summary is built from them. A frame
        // without a watched crossing never opens and so leaves no summary.
        if (s_xf_frame >= 0) push_summary();
        s_xf_frame = frame;
        s_xf_a954 = 0;
        s_xf_depth_max = 0;
        s_xf_stk_max_kb = 0;
        // Depth starts from zero in each new frame, so an imbalance left by the last one does not
        // carry over.
        s_bp.mixed_depth = 0;
        s_xf_cyc_start = now;
        s_xf_crossings = 1;
    }
    if (target == kA954) ++s_xf_a954;
    if (s_bp.mixed_depth > s_xf_depth_max) s_xf_depth_max = s_bp.mixed_depth;
    // Latched once: later frames with a positive depth do not move it until a reset sets it back
    // to -1.
    if (s_bp.mixed_depth > 0 && s_xf_first_depth_frame < 0) {
        s_xf_first_depth_frame = frame;
        s_xf_first_depth_cycle = int64_t(now);
    }
    const uint32_t stk = host_stack_kb();
    if (stk > s_xf_stk_max_kb) s_xf_stk_max_kb = stk;

    XprobeDetail& d = s_bp.detail[s_bp.detail_seq++ % PSX_XPROBE_DETAIL_RECORDS];
    d.frame = frame;
    d.cycle = now;
    d.src = ret;
    d.tgt = target;
    // Register 4 is a0 and register 2 is v0, so the field holds the first argument before the call
    // and the result after it. Without a CPU state the register fields are 0.
    d.ds = cpu ? cpu->gpr[site == 0 ? 4 : 2] : 0;
    d.sp = cpu ? cpu->gpr[29] : 0;
    d.ra = cpu ? cpu->gpr[31] : 0;
    d.stk = stk;
    d.istat = i_stat;
    d.imask = i_mask;
    // Clamped to fit 16 bits: -3 is stored as 0 and 70000 as 65535, where a plain cast would wrap.
    d.depth = uint16_t(s_bp.mixed_depth < 0        ? 0
                       : s_bp.mixed_depth > 0xFFFF ? 0xFFFF
                                                   : s_bp.mixed_depth);
    d.op = PSX_XPROBE_OP_RES;
    d.site = uint8_t(site + PSX_XPROBE_SITE_BEFORE);

    read_thresholds_from_env();
    // The record is already in the ring here, so the crossing that trips can be seen in the
    // report. Frames below the warm-up are still logged; with a warm-up of 120, frame 119 cannot
    // trip and frame 120 can.
    if (s_xprobe_tripped || int64_t(frame) < int64_t(s_bp.warmup)) return 1;
    // Both limits must be exceeded, not just reached: a frame limit of 500 trips on crossing 501.
    // A call noted before and after the dispatcher counts as two crossings.
    if ((s_bp.frame_trip > 0 && s_xf_crossings > uint32_t(s_bp.frame_trip)) ||
        (s_bp.stk_kb > 0 && stk > uint32_t(s_bp.stk_kb))) {
        // Latched before the halt, so no later note trips again until the probe is armed anew or
        // reset.
        s_xprobe_tripped = true;
        psx_fatal_halt(kTripMessage);
    }
    return 1;
}

extern "C" int dirty_ram_xprobe_json(char* buf, int size) {
    if (s_xf_frame >= 0) push_summary();
    ReportJson out(buf, size);
    out.open("{", '}');
    out.add("\"tripped\":%d,\"trip_frame\":%lld,\"mixed_depth_now\":%d,\"first_depth_frame\":%lld,"
            "\"first_depth_cycle\":%lld,\"frame_trip\":%d,\"stk_kb_trip\":%d,\"warmup\":%d,",
            s_xprobe_tripped ? 1 : 0, (long long)s_xf_frame, s_bp.mixed_depth,
            (long long)s_xf_first_depth_frame, (long long)s_xf_first_depth_cycle, s_bp.frame_trip,
            s_bp.stk_kb, s_bp.warmup);

    const uint64_t kept = s_bp.detail_seq < uint64_t(PSX_XPROBE_DETAIL_RECORDS)
                              ? s_bp.detail_seq
                              : uint64_t(PSX_XPROBE_DETAIL_RECORDS);
    // Sequence number of the oldest record still held: after 20000 records 16384 are kept, so
    // reading starts at 3616.
    const uint64_t oldest = s_bp.detail_seq - kept;
    out.open("\"watched\":[", ']');
    bool first = true;
    for (uint64_t i = oldest; i < s_bp.detail_seq && !out.cut(); ++i) {
        const XprobeDetail& d = s_bp.detail[i % PSX_XPROBE_DETAIL_RECORDS];
        // The probe's own records stay listed even if the watch list has changed since; other
        // operations are filtered by the current list.
        if (d.op != PSX_XPROBE_OP_RES && !g_xprobe_watch(d.tgt)) continue;
        write_detail(out, d, first, false);
        // Records can be skipped, so the comma depends on what was written and not on the index.
        first = false;
    }
    out.close();

    const uint64_t sums = s_bp.summary_seq < uint64_t(PSX_XPROBE_SUMMARY_RECORDS)
                              ? s_bp.summary_seq
                              : uint64_t(PSX_XPROBE_SUMMARY_RECORDS);
    out.add(",");
    out.open("\"summary\":[", ']');
    for (uint64_t i = s_bp.summary_seq - sums; i < s_bp.summary_seq && !out.cut(); ++i) {
        const XprobeSummary& s = s_bp.summary[i % PSX_XPROBE_SUMMARY_RECORDS];
        out.add("%s{\"f\":%u,\"cr\":%u,\"a954\":%u,\"dmax\":%d,\"stk\":%u,\"cyc\":%llu}",
                i == s_bp.summary_seq - sums ? "" : ",", s.frame, s.crossings, s.a954, s.depth_max,
                s.stk_max_kb, (unsigned long long)s.cycles);
    }
    out.close();

    // The current frame's records with the 24 before them (or the last 24).
    uint64_t start = s_bp.detail_seq;
    // Walks back over the newest records while they belong to the open frame, stopping at the
    // oldest one kept.
    while (start > oldest && s_xf_frame >= 0 &&
           s_bp.detail[(start - 1) % PSX_XPROBE_DETAIL_RECORDS].frame == uint32_t(s_xf_frame))
        --start;
    // Compared by distance because the sequence is unsigned: with oldest 0, a start of 100 becomes
    // 76, while a start of 10 becomes 0 instead of wrapping.
    start = start - oldest > kDetailContext ? start - kDetailContext : oldest;
    out.add(",");
    out.open("\"detail\":[", ']');
    for (uint64_t i = start; i < s_bp.detail_seq && !out.cut(); ++i)
        write_detail(out, s_bp.detail[i % PSX_XPROBE_DETAIL_RECORDS], i == start, true);
    out.close();
    out.close();
    return out.finish();
}

extern "C" void dirty_ram_xprobe_reset(void) {
    s_xprobe_watch_n = 0;
    s_xprobe_watch_env_done = false;
    s_xprobe_tripped = false;
    s_env_done = 0;
    s_bp.frame_trip = s_bp.stk_kb = s_bp.warmup = 0;
    s_xf_frame = -1;
    s_xf_crossings = s_xf_a954 = s_xf_stk_max_kb = 0;
    s_xf_depth_max = 0;
    s_xf_cyc_start = 0;
    s_xf_first_depth_frame = s_xf_first_depth_cycle = -1;
    s_bp.mixed_depth = 0;
    // Zeroed sequences are enough to empty the rings, since readers never go past them; the old
    // records stay in memory until overwritten.
    s_bp.detail_seq = 0;
    s_bp.summary_seq = 0;
}
