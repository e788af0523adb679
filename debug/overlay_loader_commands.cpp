#include "debug/overlay_loader_commands.h"

#include "debug/debug_command_helpers.h"
#include "debug/debug_server_reply.h"
#include "debug/json_request.h"
#include "overlay/overlay_dumps.h"
#include "overlay/overlay_native_state.h"
#include "overlay/overlay_range_entry.h"
#include "platform/plain_file_name.h"
#include "trace/diagnostics_files.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kDumpBytes = 1 << 20;
constexpr int kCandidateBytes = 64 * 1024;
constexpr int kShadowDetailBytes = 8 * 1024;
constexpr int kNativeRingBytes = 2 << 20;
constexpr int kShadowDumpBytes = 256 * 1024;
constexpr size_t kMaxNameChars = 511;

// The loader's dump goes into the reply whole, as the value of `member`; the loader keeps it whole
// JSON inside `bytes`, and an empty dump reads as null.
void send_member_dump(int id, const char* member, int (*dump)(char*, int), int bytes) {
    char* text = static_cast<char*>(std::malloc(size_t(bytes)));
    if (!text) return debug_send_error(id, "oom");
    text[0] = 0;
    dump(text, bytes);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"%s\":%s}", id, member, text[0] ? text : "null");
    std::free(text);
}

void send_dump(int id, int (*dump)(char*, int)) {
    send_member_dump(id, "dump", dump, kDumpBytes);
}

// The fingerprint map goes to a plain file name in the diagnostics folder; the loader's writer
// renames a whole temporary over it, so a failed write never leaves a cut file under the name.
// The record count, or -1 after the error reply.
int write_fp_map(int id, const char* name) {
    char path[4096];
    const int n = debug_diagnostics_file_path(name, path, sizeof path)
                      ? overlay_loader_write_fp_file(path)
                      : -1;
    if (n >= 0) return n;
    debug_send_error(id, (std::string("cannot write ") + name).c_str());
    return -1;
}

// 1 when the whole text after an optional 0x is hexadecimal digits.
bool hex_text(const char* text) {
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
    return *text && std::strspn(text, "0123456789abcdefABCDEF") == std::strlen(text);
}

} // namespace

extern "C" {

void handle_overlay_shadow(int id, const char*) {
    send_dump(id, overlay_loader_dump_shadow);
}
void handle_overlay_shadow_detail(int id, const char*) {
    send_member_dump(id, "detail", overlay_loader_dump_shadow_detail, kShadowDetailBytes);
}
void handle_overlay_native_ring(int id, const char*) {
    send_member_dump(id, "ring", overlay_loader_dump_native_ring, kNativeRingBytes);
}

// All candidates; with "pc" those entered there, or with a non-zero "lazy" the lazy manifests
// entered there.
void handle_overlay_candidates(int id, const char* line) {
    uint32_t pc = 0;
    const int has_pc = debug_key_addr(line, "pc", &pc, 32);
    if (has_pc < 0) return debug_send_error(id, "bad pc");
    if (has_pc == 0)
        return send_member_dump(id, "candidates", overlay_loader_dump_candidates, kCandidateBytes);
    int32_t lazy = 0;
    debug_key_int(line, "lazy", &lazy);
    std::vector<char> text(kCandidateBytes);
    text[0] = 0;
    if (lazy)
        overlay_loader_dump_lazy_at(pc, text.data(), kCandidateBytes);
    else
        overlay_loader_dump_candidates_at(pc, text.data(), kCandidateBytes);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"candidates\":%s}", id,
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
    const int n = write_fp_map(id, "overlay_fp.json");
    if (n < 0) return;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"overlay_fp.json\",\"records\":%d}", id,
                          n);
}

void handle_overlay_shadow_dump(int id, const char*) {
    send_member_dump(id, "shadow", overlay_loader_dump_shadow, kShadowDumpBytes);
}

// The client names a plain file name only; a longer name is refused rather than cut to another.
void handle_overlay_fp_dump(int id, const char* line) {
    char name[kMaxNameChars + 2];
    if (!json_get_str(line, "path", name, sizeof name)) std::strcpy(name, "overlay_fp.json");
    if (std::strlen(name) > kMaxNameChars)
        return debug_send_error(id, "path too long (at most 511 characters)");
    if (!platform::is_plain_file_name(name))
        return debug_send_error(id, "path must be a plain file name");
    const int n = write_fp_map(id, name);
    if (n < 0) return;
    char file[kMaxNameChars * 6 + 1];
    debug_json_escape(name, file, sizeof file);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}", id, file, n);
}

// With "addr" the probe is armed there and its results start over; the results always follow.
void handle_overlay_cps_probe(int id, const char* line) {
    char text[32];
    if (json_get_str(line, "addr", text, sizeof text)) {
        if (!hex_text(text)) return debug_send_error(id, "addr must be a hexadecimal address");
        uint32_t addr = 0;
        if (debug_key_addr(line, "addr", &addr, 32) < 0) return debug_send_error(id, "bad addr");
        overlay_loader_cps_probe_set(addr);
    }
    uint32_t pc = 0, chosen = 0, in_range = 0;
    uint64_t count = 0;
    int ci = 0, nranges = 0, matched = 0, outcome = 0;
    overlay_loader_cps_probe_get(&pc, &count, &chosen, &ci, &nranges, &matched, &outcome,
                                 &in_range);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"probe_pc\":\"0x%08X\",\"count\":%" PRIu64
                          ",\"chosen_addr\":\"0x%08X\",\"ci\":%d,\"chosen_nranges\":%d,"
                          "\"cands_in_range\":%u,\"crc_matched\":%d,\"outcome\":%d}",
                          id, pc, count, chosen, ci, nranges, in_range, matched, outcome);
}

} // extern "C"
