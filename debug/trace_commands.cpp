// The parity and device trace commands: dumps of the newest records and the arm/reset switches.
#include "debug/machine_commands.h"

#include "debug/command_keys.h"
#include "debug/debug_server_reply.h"
#include "trace/device_trace.h"
#include "trace/parity_trace.h"
#include "debug/reply_text.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

// Text area of either dump: 12 MiB, or 12,582,912 bytes. The loops below stop a little short of
// it, so the record being added and the closing still fit.
constexpr size_t kDumpArea = 12u << 20;

// Held back while the next record repeats it: a dispatch with the same watched EPC, state and
// words.
bool same_dispatch(const ParityTraceRecord& a, const ParityTraceRecord& b) {
    // Only function entries can fold. The pc, ra, sp and cycle are not compared, so records that
    // fold together may differ in them.
    return a.kind == PARITY_EVENT_FUNCTION_ENTRY && b.kind == PARITY_EVENT_FUNCTION_ENTRY &&
           a.watched_epc == b.watched_epc && a.watched_state == b.watched_state &&
           std::memcmp(a.watch_values, b.watch_values, sizeof a.watch_values) == 0;
}

// Appends one record as a JSON object. reps says how many like records in a row it stands for, and
// first leaves out the comma before it. The casts make the 64-bit fields match %llu on platforms
// where uint64_t is another type.
void add_parity(ReplyText& text, const ParityTraceRecord& r, uint32_t reps, bool first) {
    const uint32_t* w = r.watch_values;
    const uint32_t* pc = r.writer_pc;
    const uint64_t* cy = r.writer_cycle;
    const uint32_t* f = r.writer_frame;
    const uint32_t* t = r.writer_tcb;
    text.add("%s{\"seq\":%llu,\"frame\":%u,\"cycle\":%llu,\"reps\":%u,\"kind\":\"%s\","
             "\"cur_tcb\":\"0x%08X\",\"pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\","
             "\"epc\":\"0x%08X\",\"state\":\"0x%08X\",\"target\":\"0x%08X\","
             "\"w\":[\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\"],"
             "\"wwpc\":[\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\"],"
             "\"wwcy\":[%llu,%llu,%llu,%llu,%llu,%llu],\"wwf\":[%u,%u,%u,%u,%u,%u],"
             "\"wwt\":[\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\"]}",
             first ? "" : ",", static_cast<unsigned long long>(r.seq), r.host_frame,
             static_cast<unsigned long long>(r.host_cycle), reps, parity_kind_str(r.kind),
             r.current_tcb, r.pc, r.ra, r.sp, r.watched_epc, r.watched_state, r.target, w[0], w[1],
             w[2], w[3], w[4], w[5], pc[0], pc[1], pc[2], pc[3], pc[4], pc[5],
             static_cast<unsigned long long>(cy[0]), static_cast<unsigned long long>(cy[1]),
             static_cast<unsigned long long>(cy[2]), static_cast<unsigned long long>(cy[3]),
             static_cast<unsigned long long>(cy[4]), static_cast<unsigned long long>(cy[5]), f[0],
             f[1], f[2], f[3], f[4], f[5], t[0], t[1], t[2], t[3], t[4], t[5]);
}

// The emitted number comes last because folding, filtering and the size limit settle it only after
// the loop. The count in the head is the number of records fetched, so emitted can be smaller.
void close_dump(ReplyText& text, uint32_t emitted) {
    text.add("],\"emitted\":%u}\n", emitted);
    debug_server_send_line(text.c_str());
}

// "arm" is applied only as 0 or 1; "reset" clears first.
void apply_ctl(const char* line, void (*reset)(void), void (*arm)(int)) {
    // The reset comes before the arming, so one request can empty a trace and start it afresh.
    if (debug_key_long(line, "reset", 0, -1, 1) != 0) reset();
    // The range reaches one past each valid value, so neither -1, the default, nor 2 changes the
    // arming.
    const long flag = debug_key_long(line, "arm", -1, -1, 2);
    if (flag == 0 || flag == 1) arm(int(flag));
}

} // namespace

// Dumps the newest parity records. With transitions set, a run of like dispatches is printed once,
// as its last record: for A A A B the reply holds A with reps 3 and B with reps 1, and emitted is
// 2 while count is 4.
extern "C" void handle_parity_dump(int id, const char* line) {
    const uint32_t count =
        uint32_t(debug_key_long(line, "count", PARITY_RING_CAPACITY, 1, PARITY_RING_CAPACITY));
    const bool transitions = debug_key_long(line, "transitions", 0, -1, 1) != 0;
    // The nothrow form gives null on failure, so both areas can be checked together before
    // anything is sent.
    const std::unique_ptr<ParityTraceRecord[]> records(new (std::nothrow) ParityTraceRecord[count]);
    ReplyText text(kDumpArea);
    if (!records || !text.ok()) return debug_send_error(id, "oom");
    const uint32_t got = parity_trace_get(records.get(), count);
    text.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"armed\":%d,\"frozen\":%d,\"count\":%u,"
             "\"entries\":[",
             id, static_cast<unsigned long long>(parity_trace_total()), parity_trace_is_armed(),
             parity_trace_is_frozen(), got);
    uint32_t emitted = 0, reps = 1;
    // The limit is 2,048 bytes below the area's end, enough for one more record and the closing. A
    // held-back record adds no text, so the loop cannot stop in the middle of a run.
    for (uint32_t i = 0; i < got && text.size() <= 12580864; ++i) {
        // The test on i + 1 keeps the comparison inside the fetched records, so the last one is
        // always printed and closes its run.
        if (transitions && i + 1 < got && same_dispatch(records[i], records[i + 1])) {
            ++reps;
            continue;
        }
        // The comma depends on emitted and not on i, because the first records may have been held
        // back.
        add_parity(text, records[i], reps, emitted == 0);
        ++emitted;
        reps = 1;
    }
    close_dump(text, emitted);
}

// The reply is read after the switches are applied, so it shows their result; without keys the
// command is a plain query.
extern "C" void handle_parity_ctl(int id, const char* line) {
    apply_ctl(line, parity_trace_reset, parity_trace_arm);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"frozen\":%d,\"total\":%llu}\n", id,
                          parity_trace_is_armed(), parity_trace_is_frozen(),
                          static_cast<unsigned long long>(parity_trace_total()));
}

// The filters run on the records already fetched. A count of 100 with a src looks through the
// newest 100 records of all sources, so it may print far fewer than 100, or none.
extern "C" void handle_devtrace_dump(int id, const char* line) {
    const uint32_t count = uint32_t(debug_key_long(line, "count", 65536, 1, DEVICE_TRACE_CAPACITY));
    uint64_t cyc_lo = 0, cyc_hi = ~0ull;
    debug_key_u64(line, "cyc_lo", &cyc_lo);
    debug_key_u64(line, "cyc_hi", &cyc_hi);
    // -1, the default, turns the source filter off.
    const long src = debug_key_long(line, "src", -1, -1, 0xFFFFFFFFL);
    const std::unique_ptr<DeviceTraceRecord[]> records(new (std::nothrow) DeviceTraceRecord[count]);
    ReplyText text(kDumpArea);
    if (!records || !text.ok()) return debug_send_error(id, "oom");
    const uint32_t got = device_trace_get(records.get(), count);
    text.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"armed\":%d,\"count\":%u,\"events\":[", id,
             static_cast<unsigned long long>(device_trace_total()), device_trace_is_armed(), got);
    uint32_t emitted = 0;
    for (uint32_t i = 0; i < got && text.size() < 12582657; ++i) {
        const DeviceTraceRecord& r = records[i];
        // The cycle window includes its low end and excludes its high end: 100 to 200 keeps cycles
        // 100 and 199 and drops 200.
        if (r.host_cycle < cyc_lo || r.host_cycle >= cyc_hi) continue;
        if (src >= 0 && r.source != uint64_t(src)) continue;
        text.add("%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"srcn\":%u,\"src\":\"%s\","
                 "\"detail\":%u}",
                 emitted ? "," : "", static_cast<unsigned long long>(r.seq),
                 static_cast<unsigned long long>(r.host_cycle), r.host_frame, r.source,
                 device_source_str(r.source), r.value);
        ++emitted;
    }
    close_dump(text, emitted);
}

extern "C" void handle_devtrace_ctl(int id, const char* line) {
    apply_ctl(line, device_trace_reset, device_trace_arm);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"total\":%llu}\n", id,
                          device_trace_is_armed(),
                          static_cast<unsigned long long>(device_trace_total()));
}
