// psx_last_run_report.json: the machine, the host fault and the last dispatch activity, built in
// one preallocated buffer with signal-safe formatting, so a crash handler can write it too.
#include "core/boundary_probe.h"
#include "core/cpu/dirty_ram_interp.h"
#include "core/cpu/dispatcher.h"
#include "core/cpu/generated_contract.h"
#include "core/reentry_stats.h"
#include "trace/diagnostics_files.h"
#include "debug/crash_trace.h"
#include "trace/dispatch_rings.h"
#include "debug/debug_cpu.h"
#include "debug/debug_server_status.h"
#include "debug/json_out.h"
#include "debug/machine_view.h"
#include "debug/native_stack.h"
#include "debug/present_stats.h"
#include "core/session_values.h"
#include "overlay/overlay_loader.h"
#include "platform/atomic_file.h"
#include "platform/crash_signals.h"

#include <atomic>
#include <csignal>
#include <ctime>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr const char* kReportPath = "psx_last_run_report.json";
constexpr size_t kReportBytes = 8 * 1024 * 1024;
constexpr size_t kReasonCap = 383;
constexpr size_t kDegradedCap = 639;
constexpr size_t kModuleCap = 519;
constexpr int kScanSlots = 512;
constexpr int kScanEntries = 24;
constexpr int kBacktraceMax = 64;
constexpr uint64_t kDispatchTailMax = 256;
constexpr uint64_t kUnknownTailMax = 50;
constexpr uint32_t kOverlayPeek = 0x80165000;
// Where a thread's stack is not known (fibers), the scan looks this far up.
constexpr uintptr_t kUnknownStackSpan = 1024 * 1024;

char s_report[kReportBytes];
char s_scratch[56 * 1024];
void* s_backtrace[kBacktraceMax];
void (*s_scan_probe)(void) = nullptr;
// The thread writing a report, 0 when none: one writer at a time, and a writer that crashes
// inside its own report does not start another.
std::atomic<long> s_writer{0};

const char* kBuild = "corvane (built " __DATE__ " " __TIME__ ")";

long thread_id() {
    return static_cast<long>(syscall(SYS_gettid));
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civil_from_days(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

// "%Y-%m-%dT%H:%M:%SZ" without the C library's locale and time-zone machinery.
void utc_timestamp(char* out) {
    const time_t now = time(nullptr);
    if (now < 0) {
        out[0] = 0;
        return;
    }
    const int64_t secs = now % 86400, days = now / 86400;
    int64_t y;
    unsigned m, d;
    civil_from_days(days, &y, &m, &d);
    const unsigned fields[] = {
        unsigned(y), m, d, unsigned(secs / 3600), unsigned(secs / 60 % 60), unsigned(secs % 60)};
    const char seps[] = {'-', '-', 'T', ':', ':', 'Z'};
    size_t n = 0;
    for (int i = 0; i < 6; ++i) {
        const int digits = i == 0 ? 4 : 2;
        for (int k = digits - 1; k >= 0; --k) {
            unsigned v = fields[i];
            for (int j = 0; j < k; ++j)
                v /= 10;
            out[n++] = char('0' + v % 10);
        }
        out[n++] = seps[i];
    }
    out[n] = 0;
}

void member(JsonOut* o, const char* key) {
    jo_str(o, "  \"");
    jo_str(o, key);
    jo_str(o, "\": ");
}

void member_str(JsonOut* o, const char* key, const char* value) {
    member(o, key);
    jo_str(o, "\"");
    jo_str(o, value);
    jo_str(o, "\",\n");
}

void hex_ptr(JsonOut* o, uintptr_t v) {
    jo_str(o, "\"0x");
    jo_hex(o, v, 1);
    jo_str(o, "\"");
}

const char* access_name(int access) {
    switch (access) {
    case PLATFORM_ACCESS_READ:
        return "read";
    case PLATFORM_ACCESS_WRITE:
        return "write";
    case PLATFORM_ACCESS_EXECUTE:
        return "execute";
    default:
        return "?";
    }
}

void module_member(JsonOut* o, const char* key, uintptr_t addr, uintptr_t* base_out) {
    const char* name = nullptr;
    uintptr_t base = 0;
    char escaped[kModuleCap + 1];
    size_t n = 0;
    if (platform_module_of(addr, &name, &base) && name) {
        // The base file name only.
        const char* slash = name;
        for (const char* p = name; *p; ++p)
            if (*p == '/') slash = p + 1;
        n = jo_escape_into(escaped, kModuleCap, slash, JSON_CTRL_DROP);
    }
    jo_str(o, "\"");
    jo_str(o, key);
    jo_str(o, "\": \"");
    if (n)
        jo_raw(o, escaped, n);
    else
        jo_str(o, "?");
    jo_str(o, "\"");
    if (base_out) *base_out = name ? base : 0;
}

void write_fault(JsonOut* o, const PlatformFault* f) {
    jo_str(o, "  \"seh\": {\n    \"signal\": ");
    jo_u64(o, uint64_t(f->signo));
    jo_str(o, ",\n    \"code\": \"0x");
    jo_hex(o, uint32_t(f->si_code), 8);
    jo_str(o, "\",\n    \"address\": ");
    hex_ptr(o, f->pc);
    jo_str(o, ",\n    \"access\": \"");
    jo_str(o, access_name(f->access));
    jo_str(o, "\",\n    \"fault_addr\": ");
    hex_ptr(o, f->signo == SIGSEGV || f->signo == SIGBUS ? f->fault_addr : 0);
    jo_str(o, ",\n    \"rip\": ");
    hex_ptr(o, f->pc);
    jo_str(o, ",\n    \"rsp\": ");
    hex_ptr(o, f->sp);
    jo_str(o, ",\n    \"stack_base\": ");
    hex_ptr(o, f->stack_hi);
    jo_str(o, ",\n    \"stack_limit\": ");
    hex_ptr(o, f->stack_lo);
    jo_str(o, ",\n    \"thread_id\": ");
    jo_u64(o, uint64_t(f->thread_id));
    jo_str(o, ",\n    \"registers\": {\"rax\": ");
    hex_ptr(o, f->rax);
    jo_str(o, ", \"rcx\": ");
    hex_ptr(o, f->rcx);
    jo_str(o, ", \"rdx\": ");
    hex_ptr(o, f->rdx);
    jo_str(o, ", \"r8\": ");
    hex_ptr(o, f->r8);
    jo_str(o, ", \"r9\": ");
    hex_ptr(o, f->r9);
    jo_str(o, "},\n    ");
    uintptr_t base = 0;
    module_member(o, "module", f->pc, &base);
    jo_str(o, ",\n    \"module_base\": ");
    hex_ptr(o, base);
    jo_str(o, ",\n    \"module_offset\": ");
    hex_ptr(o, base ? f->pc - base : 0);
    // Code addresses among the slots just above the faulting stack pointer.
    jo_str(o, ",\n    \"stack_scan\": [");
    int entries = 0;
    for (int i = 0; i < kScanSlots && entries < kScanEntries; ++i) {
        uintptr_t v = 0;
        if (platform_read_memory(&v, reinterpret_cast<const void*>(f->sp + 8 * uintptr_t(i)), 8) !=
            8)
            break;
        uintptr_t mbase = 0;
        if (v < 0x10000 || !platform_module_of(v, nullptr, &mbase)) continue;
        jo_str(o, entries ? ",\n      {" : "\n      {");
        module_member(o, "module", v, nullptr);
        jo_str(o, ", \"offset\": ");
        hex_ptr(o, v - mbase);
        jo_str(o, "}");
        ++entries;
    }
    jo_str(o, "]\n  },\n");
}

void write_head(JsonOut* o, const char* reason) {
    const DirtyRamStats* const st = dirty_ram_stats();
    char escaped[kDegradedCap + 1];
    size_t n = jo_escape_into(escaped, kReasonCap, reason, JSON_CTRL_DROP);
    jo_str(o, "{\n  \"reason\": \"");
    if (n)
        jo_raw(o, escaped, n);
    else
        jo_str(o, "(unknown)");
    jo_str(o, "\",\n");
    member_str(o, "exit_origin", psx_crash_trace_exit_origin());
    const char* degraded = autocompile_degraded_reason();
    jo_member_u64(o, "autocompile_degraded", degraded ? 1 : 0);
    n = degraded ? jo_escape_into(escaped, kDegradedCap, degraded, JSON_CTRL_SPACE) : 0;
    member(o, "autocompile_degraded_reason");
    jo_str(o, "\"");
    jo_raw(o, escaped, n);
    jo_str(o, "\",\n");
    member_str(o, "build", kBuild);
    char stamp[64];
    utc_timestamp(stamp);
    member_str(o, "timestamp", stamp);
    jo_member_u64(o, "frame", psx_frame_count());
    member(o, "dispatch_depth");
    jo_i64(o, __atomic_load_n(&psx_dispatcher()->depth, __ATOMIC_RELAXED));
    jo_str(o, ",\n");
    jo_member_hex(o, "last_func_addr",
                  __atomic_load_n(&psx_dispatcher()->current_func_addr, __ATOMIC_RELAXED), 8);
    jo_member_hex(o, "last_store_pc", __atomic_load_n(&g_debug_last_store_pc, __ATOMIC_RELAXED), 8);
    member(o, "interp_unsupported");
    jo_str(o, "{\"midblock_count\": ");
    jo_u64(o, st->unsupported_midblock);
    jo_str(o, ", \"pc\": ");
    jo_hex32q(o, st->last_unsupported_pc);
    jo_str(o, ", \"insn\": ");
    jo_hex32q(o, st->last_unsupported_insn);
    jo_str(o, ", \"reason\": \"");
    const char* why = st->last_unsupported_reason;
    jo_str(o, why ? why : "(none)");
    jo_str(o, "\", \"block_entry\": ");
    jo_hex32q(o, st->last_unsupported_entry);
    jo_str(o, ", \"entry_ra\": ");
    jo_hex32q(o, st->last_unsupported_entry_ra);
    jo_str(o, ", \"entry_sp\": ");
    jo_hex32q(o, st->last_unsupported_entry_sp);
    jo_str(o, ", \"insns_into_block\": ");
    jo_u64(o, st->last_unsupported_insns);
    jo_str(o, "},\n");
}

void write_machine(JsonOut* o) {
    if (__atomic_load_n(&debug_cpu_ptr, __ATOMIC_RELAXED)) {
        jo_str(o, "  \"cpu\": {");
        machine_write_cpu_members(o);
        jo_str(o, "},\n");
    } else {
        jo_str(o, "  \"cpu\": null,\n");
    }
    uint32_t ra, s0, jal;
    const bool cpu = machine_call_site(&ra, &s0, &jal) != 0;
    jo_str(o, "  \"ram_peeks\": {\"ra\": ");
    machine_write_peek(o, cpu ? (ra < 32 ? ra & ~3u : (ra & ~3u) - 32) : 0, 64);
    jo_str(o, ", \"s0\": ");
    machine_write_peek(o, cpu ? (s0 < 16 ? s0 & ~3u : (s0 & ~3u) - 16) : 0, 48);
    jo_str(o, ", \"jal_target\": ");
    if (jal)
        machine_write_peek(o, jal, 64);
    else
        jo_str(o, "{\"addr\":\"0x00000000\",\"len\":0,\"hex\":\"\"}");
    jo_str(o, ", \"overlay_80165000\": ");
    machine_write_peek(o, kOverlayPeek, 64);
    jo_str(o, ", \"scratchpad\": ");
    machine_write_peek(o, 0x1F800000, 1024);
    jo_str(o, "},\n");

    int active = 0, valid = 0, found = 0, loads = 0, invalidations = 0, revalidations = 0;
    uint32_t regions = 0, crc = 0;
    uint64_t native = 0, interp = 0, stale = 0;
    overlay_loader_get_status(&active, &valid, &regions, nullptr, 0, nullptr, 0, nullptr, 0,
                              nullptr, &crc, &found);
    overlay_loader_get_counters(&loads, &invalidations, nullptr, &native, &interp, &stale, nullptr,
                                nullptr, nullptr, nullptr, &revalidations);
    const int frozen = overlay_loader_load_frozen();
    // Replays are not part of this system, so the loader never sees one.
    const int resimulating = 0;
    jo_str(o, "  \"overlay_loader\": {\"inprogress\": ");
    jo_hex32q(o, overlay_loader_get_inprogress());
    jo_str(o, ", \"load_freeze\": ");
    jo_i64(o, frozen);
    jo_str(o, ", \"resimulating\": ");
    jo_i64(o, resimulating);
    jo_str(o, ", \"loads_allowed\": ");
    jo_i64(o, !frozen && !resimulating);
    const struct {
        const char* key;
        int64_t v;
    } ints[] = {{"active", active},
                {"valid_count", valid},
                {"registered", overlay_loader_registered_count()},
                {"regions_checked", regions}};
    for (const auto& m : ints) {
        jo_str(o, ", \"");
        jo_str(o, m.key);
        jo_str(o, "\": ");
        jo_i64(o, m.v);
    }
    jo_str(o, ", \"last_crc\": ");
    jo_hex32q(o, crc);
    const struct {
        const char* key;
        uint64_t v;
    } counts[] = {{"last_file_found", uint64_t(found)},
                  {"loads", uint64_t(loads)},
                  {"invalidations", uint64_t(invalidations)},
                  {"revalidations", uint64_t(revalidations)},
                  {"stale_blocked", stale},
                  {"disp_native", native},
                  {"disp_interp", interp}};
    for (const auto& m : counts) {
        jo_str(o, ", \"");
        jo_str(o, m.key);
        jo_str(o, "\": ");
        jo_u64(o, m.v);
    }
    jo_str(o, "},\n");
}

// `{"total": t, "count": c, "addrs": [...]}`: the newest `count` of `total` addresses, oldest
// first, `at` giving the address entered as number k.
void write_address_tail(JsonOut* o, uint64_t total, uint64_t count, uint32_t (*at)(uint64_t k)) {
    jo_str(o, "{\"total\": ");
    jo_u64(o, total);
    jo_str(o, ", \"count\": ");
    jo_u64(o, count);
    jo_str(o, ", \"addrs\": [");
    for (uint64_t i = 0; i < count; ++i) {
        if (i) jo_str(o, ",");
        jo_hex32q(o, at(total - count + i));
    }
    jo_str(o, "]},\n");
}

// The newest entries of the dispatcher's recent-function ring, oldest first.
void write_recent_functions(JsonOut* o) {
    const uint32_t total = psx_dispatch_stats()->recent_fn_i;
    jo_str(o, "  \"recursion_func\": ");
    jo_hex32q(o, psx_dispatch_stats()->recursion_func);
    jo_str(o, ",\n  \"recent_fn\": ");
    write_address_tail(
        o, total, total < PSX_RECENT_FN_RING ? total : PSX_RECENT_FN_RING,
        [](uint64_t k) { return psx_dispatch_stats()->recent_fn[k % PSX_RECENT_FN_RING]; });
}

// The provider's text in the scratch area, 0 when it wrote nothing or did not fit.
size_t provider_text(int (*provider)(char*, int)) {
    const int n = provider(s_scratch, int(sizeof s_scratch));
    return n <= 0 || size_t(n) >= sizeof s_scratch ? 0 : size_t(n);
}

// A provider's JSON under its key, only when it wrote something.
void provider_member(JsonOut* o, const char* key, int (*provider)(char*, int)) {
    const size_t n = provider_text(provider);
    if (!n) return;
    member(o, key);
    jo_raw(o, s_scratch, n);
    jo_str(o, ",\n");
}

// A provider whose text is already a run of members, each with its own key and ",\n".
void provider_members(JsonOut* o, int (*provider)(char*, int)) {
    jo_raw(o, s_scratch, provider_text(provider));
}

void write_tails(JsonOut* o) {
    const uint64_t total = crash_trace_dispatch_seq_get();
    const uint64_t ring = CRASH_TRACE_UNKNOWN_CAPACITY;
    uint64_t count = total < ring ? total : ring;
    if (count > kDispatchTailMax) count = kDispatchTailMax;
    jo_str(o, ",\n  \"dispatch_tail\": ");
    write_address_tail(o, total, count,
                       [](uint64_t k) { return crash_trace_dispatch_ring_get(k & 0xFFFF); });

    const uint64_t unknown = crash_trace_unknown_seq_get();
    count = unknown < ring ? unknown : ring;
    if (count > kUnknownTailMax) count = kUnknownTailMax;
    jo_str(o, "  \"unknown_dispatch_tail\": {\"total\": ");
    jo_u64(o, unknown);
    jo_str(o, ", \"count\": ");
    jo_u64(o, count);
    jo_str(o, ", \"entries\": [");
    for (uint64_t i = 0; i < count; ++i) {
        CrashTraceUnknownRecord r;
        crash_trace_unknown_get(&r, unknown - count + i);
        jo_str(o, i ? ",\n    {\"seq\": " : "\n    {\"seq\": ");
        jo_u64(o, r.seq);
        const struct {
            const char* key;
            uint32_t v;
        } words[] = {{"addr", r.addr}, {"phys", r.phys}, {"ra", r.ra}, {"a0", r.a0}, {"a1", r.a1}};
        for (const auto& w : words) {
            jo_str(o, ", \"");
            jo_str(o, w.key);
            jo_str(o, "\": ");
            jo_hex32q(o, w.v);
        }
        jo_str(o, ", \"frame\": ");
        jo_u64(o, r.frame);
        jo_str(o, "}");
    }
    jo_str(o, "]},\n");
    // No dirty-block log is kept in this system.
    jo_str(o, "  \"dirty_block_tail\": {\"total\": 0, \"count\": 0, \"entries\": []}\n}\n");
}

void write_report(const char* reason, const PlatformFault* fault) {
    // Outside a signal handler the program's image may still need its first look.
    if (!fault) platform_self_image_ensure();
    JsonOut o = json_out(s_report, kReportBytes);
    write_head(&o, reason);
    if (fault) write_fault(&o, fault);
    write_machine(&o);
    write_recent_functions(&o);
    provider_members(&o, dirty_ram_re954_json);
    provider_member(&o, "stack_profile", stack_profile_json);
    provider_member(&o, "xprobe", dirty_ram_xprobe_json);
    provider_member(&o, "ce_profile", ce_profile_json);

    // First write: a whole document that stays if the scan below brings the process down.
    const size_t mark = o.pos;
    jo_str(&o, "  \"native_stack\": null\n}\n");
    char path[4200];
    debug_report_path(kReportPath, path, sizeof path);
    platform::write_file_atomic_raw(path, s_report, o.pos);
    o.pos = mark;
    s_report[mark] = 0;

    if (s_scan_probe) s_scan_probe();
    uintptr_t lo, hi;
    if (fault) {
        lo = fault->sp;
        // An overflow faults with the stack pointer in the guard below the stack: the scan
        // starts at the stack's lowest readable slot instead.
        if (lo < fault->stack_lo && fault->stack_lo - lo < kUnknownStackSpan) lo = fault->stack_lo;
        hi = (fault->stack_lo <= lo && lo < fault->stack_hi) ? fault->stack_hi
                                                             : lo + kUnknownStackSpan;
    } else {
        // The writer's own stack, from here upward.
        lo = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
        uintptr_t stack_lo = 0, stack_hi = 0;
        platform_thread_stack_bounds(&stack_lo, &stack_hi);
        hi = (stack_lo <= lo && lo < stack_hi) ? stack_hi : lo + kUnknownStackSpan;
    }
    jo_str(&o, "  \"native_stack\": ");
    native_stack_scan_write(&o, lo, hi);
    // The unwinder's view of the same stack, symbolised from the program's own symbol table.
    const int frames = platform_backtrace(s_backtrace, kBacktraceMax);
    jo_str(&o, ",\n  \"backtrace\": ");
    native_frames_write(&o, s_backtrace, frames);
    write_tails(&o);
    platform::write_file_atomic_raw(path, s_report, o.pos);
}

} // namespace

extern "C" void psx_crash_trace_set_scan_probe(void (*probe)(void)) {
    s_scan_probe = probe;
}

extern "C" void psx_crash_trace_dump(const char* reason, const PlatformFault* fault) {
    const long self = thread_id();
    long expected = 0;
    // Another thread's report finishes first (a crash handler may not block for long).
    for (int waited = 0; !s_writer.compare_exchange_strong(expected, self); ++waited) {
        if (expected == self || waited >= 2000) return;
        expected = 0;
        platform_sleep_ms(1);
    }
    write_report(reason, fault);
    s_writer.store(0);
}
