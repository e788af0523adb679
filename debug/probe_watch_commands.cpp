// The cycle stopwatch between two guest addresses, the PC-probe table and the freeze-frame
// marker. The recorders live with the debug hooks; these commands arm, clear and read them.
#include "debug/freeze_diag_commands.h"

#include "core/session_values.h"
#include "debug/debug_command_helpers.h"
#include "debug/debug_server_reply.h"
#include "debug/diag_hooks.h"
#include "debug/json_request.h"

uint32_t g_capture_freeze_frame = 0;

namespace {

constexpr uint32_t kPhysMask = 0x1FFFFFFF;

// The anchor and end as the client gave them; the hook keeps only their physical forms.
struct CycWatchRequest {
    uint32_t anchor = 0, end = 0, max_hits = 16;
} s_cyc_request;

} // namespace

extern "C" void handle_cyc_watch(int id, const char* line) {
    uint32_t anchor = 0, end = 0;
    const int has_pc = debug_key_addr(line, "pc", &anchor, 64);
    if (has_pc == 0) {
        debug_send_error(id, "cyc_watch requires pc");
        return;
    }
    if (has_pc < 0) return debug_send_error(id, "bad pc");
    if (!debug_key_hex_optional(id, line, "end", &end)) return;
    const uint32_t max_hits = uint32_t(debug_key_count(line, "n", 16, DEBUG_CYC_WATCH_HITS));
    s_cyc_request = {anchor, end, max_hits};
    debug_cyc_watch_arm(anchor, end, max_hits);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"anchor\":\"0x%08X\",\"anchor_phys\":\"0x%08X\","
                          "\"end\":\"0x%08X\",\"end_phys\":\"0x%08X\",\"region\":%d,"
                          "\"max_hits\":%u}",
                          id, anchor, anchor & kPhysMask, end, end & kPhysMask,
                          (end & kPhysMask) != 0 ? 1 : 0, max_hits);
}

extern "C" void handle_cyc_watch_dump(int id, const char*) {
    const CycWatchHit* ring = nullptr;
    const uint32_t hits = debug_cyc_watch_hits(&ring);
    const CycWatchRequest& r = s_cyc_request;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"anchor\":\"0x%08X\",\"anchor_phys\":\"0x%08X\","
                          "\"end\":\"0x%08X\",\"end_phys\":\"0x%08X\",\"region\":%d,\"armed\":%d,"
                          "\"max_hits\":%u,\"hits\":%u,\"entries\":[",
                          id, r.anchor, r.anchor & kPhysMask, r.end, r.end & kPhysMask,
                          (r.end & kPhysMask) != 0 ? 1 : 0, debug_cyc_watch_armed(), r.max_hits,
                          hits);
    const uint32_t recorded = hits < r.max_hits ? hits : r.max_hits;
    for (uint32_t i = 0; i < recorded && i < DEBUG_CYC_WATCH_HITS; ++i)
        debug_server_send_fmt("%s{\"hit_index\":%u,\"pc\":\"0x%08X\",\"cycles\":%llu}",
                              i ? "," : "", ring[i].hit, ring[i].phys,
                              static_cast<unsigned long long>(ring[i].cycles));
    debug_server_send_fmt("]}");
}

extern "C" void handle_cyc_watch_clear(int id, const char*) {
    debug_cyc_watch_clear();
    s_cyc_request = CycWatchRequest{};
    send_ok(id);
}

extern "C" void handle_pc_probe_arm(int id, const char* line) {
    pc_probe_reset(uint32_t(debug_key_count(line, "n", 32, 64)));
    int32_t preset = 0;
    debug_key_int(line, "qj_intro", &preset);
    pc_probe_add_preset(preset);
    char pcs[512];
    if (json_get_str(line, "pcs", pcs, sizeof pcs)) pc_probe_parse_list(pcs);
    if (pc_probe_arm_if_any() == 0) {
        debug_send_error(id, "pc_probe_arm needs pcs=... and/or qj_intro=1..5");
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":1,\"n_pcs\":%d,\"sample_max\":%u,"
                          "\"qj_intro\":%d}",
                          id, pc_probe_count(), pc_probe_sample_max(), preset);
}

extern "C" void handle_pc_probe_dump(int id, const char*) {
    const int n = pc_probe_count();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"n_pcs\":%d,\"sample_max\":%u,"
                          "\"samples_n\":0,\"slots\":[",
                          id, pc_probe_armed(), n, pc_probe_sample_max());
    const PcProbe* t = pc_probe_table();
    for (int i = 0; i < n; ++i)
        debug_server_send_fmt(
            "%s{\"pc\":\"0x%08X\",\"count\":%llu,\"t0_zero\":%u,\"t0_nonzero\":%u,"
            "\"last_t0\":\"0x%08X\",\"last_fp\":\"0x%08X\",\"last_v0\":\"0x%08X\","
            "\"last_mode\":\"0x%08X\",\"last_depth\":\"0x%08X\",\"last_ot_base\":\"0x%08X\","
            "\"last_ot_index\":\"0x%08X\",\"last_frame\":%u}",
            i ? "," : "", t[i].pc, static_cast<unsigned long long>(t[i].count), t[i].t0_zero,
            t[i].t0_nonzero, t[i].last_t0, t[i].last_fp, t[i].last_v0, t[i].last_mode,
            t[i].last_depth, t[i].last_ot_base, t[i].last_ot_index, t[i].last_frame);
    debug_server_send_fmt("],\"samples\":[");
    debug_server_send_fmt("]}");
}

extern "C" void handle_pc_probe_clear(int id, const char*) {
    pc_probe_reset(pc_probe_sample_max());
    send_ok(id);
}

extern "C" void handle_capture_freeze(int id, const char* line) {
    int32_t frame = -1;
    if (debug_key_int(line, "frame", &frame) && frame >= 0)
        g_capture_freeze_frame = uint32_t(frame);
    const uint32_t now = uint32_t(psx_frame_count());
    // Set (not 0) and not in the future: one unsigned compare covers both.
    const int frozen = g_capture_freeze_frame - 1u < now ? 1 : 0;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"freeze_frame\":%u,\"cur_frame\":%u,\"frozen\":%d}", id,
        g_capture_freeze_frame, now, frozen);
}
