#include "debug/overlay_loader_commands.h"

#include "debug/debug_command_helpers.h"
#include "debug/debug_server_reply.h"
#include "overlay/overlay_dumps.h"
#include "overlay/overlay_native_state.h"

#include <vector>

namespace {

constexpr int kDumpBytes = 1 << 20;

// The dump goes into the reply whole, as the value of "dump".
void send_dump(int id, int (*dump)(char*, int)) {
    std::vector<char> text(kDumpBytes);
    dump(text.data(), kDumpBytes);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"dump\":%s}", id,
                          text[0] ? text.data() : "null");
}

} // namespace

extern "C" {

void handle_overlay_shadow(int id, const char*) {
    send_dump(id, overlay_loader_dump_shadow);
}
void handle_overlay_shadow_detail(int id, const char*) {
    send_dump(id, overlay_loader_dump_shadow_detail);
}
void handle_overlay_native_ring(int id, const char*) {
    send_dump(id, overlay_loader_dump_native_ring);
}

// All candidates, or those entered at "addr".
void handle_overlay_candidates(int id, const char* line) {
    uint32_t addr = 0;
    if (!debug_key_addr(line, "addr", &addr, 32))
        return send_dump(id, overlay_loader_dump_candidates);
    std::vector<char> text(kDumpBytes);
    overlay_loader_dump_candidates_at(addr, text.data(), kDumpBytes);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"dump\":%s}", id,
                          text[0] ? text.data() : "null");
}

void handle_overlay_diff(int id, const char* line) {
    int32_t on = 0;
    if (debug_key_int(line, "on", &on)) overlay_loader_set_diff_mode(on);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"diff_mode\":%d}", id,
                          overlay_loader_set_diff_mode(s_irq_policy.diff));
}

// Counters of native calls, shadows and interrupt check points; "native_exec", "irq_suppress"
// with "rate", and "block_clear" change the loader's switches first.
void handle_overlay_stats(int id, const char* line) {
    int32_t v = 0, rate = 0;
    if (debug_key_int(line, "native_exec", &v)) overlay_loader_set_native_exec(v);
    if (debug_key_int(line, "irq_suppress", &v)) {
        debug_key_int(line, "rate", &rate);
        overlay_loader_set_irq_suppress(v, uint32_t(rate < 0 ? 0 : rate));
    }
    if (debug_key_int(line, "block_clear", &v) && v) overlay_loader_native_block_clear();
    uint64_t shadow_calls = 0, divergences = 0, reports = 0, suppressed = 0, hot_calls = 0;
    uint32_t first = 0, bad_owner = 0, bad_pc = 0, rate_limit = 0, hot_entry = 0;
    int suppress = 0;
    uint64_t ci[6] = {};
    overlay_loader_get_shadow_summary(&shadow_calls, &divergences, &first);
    overlay_loader_bad_entry_stats(&bad_owner, &bad_pc, &reports);
    overlay_loader_get_irq_suppress(&suppress, &rate_limit, &suppressed);
    overlay_loader_get_ci_skip_diag(&ci[0], &ci[1], &ci[2], &ci[3], &ci[4], &ci[5]);
    overlay_loader_take_hot_native(&hot_entry, &hot_calls);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"native_exec\":%d,\"shadow_calls\":%llu,\"divergences\":%llu,"
        "\"first_divergence\":\"0x%08X\",\"bad_entry_owner\":\"0x%08X\",\"bad_entry_pc\":"
        "\"0x%08X\",\"bad_entry_reports\":%llu,\"irq_suppress\":%d,\"irq_rate\":%u,"
        "\"irq_suppressed\":%llu,\"ci_unit\":%llu,\"ci_suppressed\":%llu,\"ci_nothing\":%llu,"
        "\"ci_sr_off\":%llu,\"ci_no_delivery\":%llu,\"ci_entered\":%llu,\"hot_entry\":"
        "\"0x%08X\",\"hot_calls\":%llu,\"in_progress\":\"0x%08X\",\"unit_depth\":%d,"
        "\"active_depth\":%d}",
        id, overlay_loader_get_native_exec(), (unsigned long long)shadow_calls,
        (unsigned long long)divergences, first, bad_owner, bad_pc, (unsigned long long)reports,
        suppress, rate_limit, (unsigned long long)suppressed, (unsigned long long)ci[0],
        (unsigned long long)ci[1], (unsigned long long)ci[2], (unsigned long long)ci[3],
        (unsigned long long)ci[4], (unsigned long long)ci[5], hot_entry,
        (unsigned long long)hot_calls, overlay_loader_native_inprogress(),
        overlay_loader_call_unit_depth(), overlay_loader_active_depth());
}

// The file name is fixed: a request names no path on the host.
void handle_overlay_fp_write(int id, const char*) {
    const int n = overlay_loader_write_fp_file("overlay_fp.json");
    if (n < 0) return debug_send_error(id, "cannot write overlay_fp.json");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"overlay_fp.json\",\"records\":%d}", id,
                          n);
}

} // extern "C"
