#include "debug/run_control_commands.h"

#include "debug/debug_command_helpers.h"
#include "debug/debug_server_reply.h"
#include "debug/diag_hooks.h"
#include "debug/json_request.h"
#include "state/netplay.h"
#include "state/savestate_slots.h"

#include <cstdint>
#include <cstring>

extern "C" void handle_savestate(int id, const char* line) {
    int32_t slot = -1;
    if (!debug_key_int(line, "slot", &slot) || slot < 0) {
        debug_send_error(id, "missing slot");
        return;
    }
    char op[16];
    if (!json_get_str(line, "op", op, sizeof op)) {
        debug_send_error(id, "missing op");
        return;
    }
    const bool save = std::strcmp(op, "save") == 0;
    if (!save && std::strcmp(op, "load") != 0) {
        debug_send_error(id, "op must be save|load");
        return;
    }
    if (psx_netplay_active() && !psx_netplay_is_host()) {
        debug_send_error(id, "savestate refused (netplay guest; host-only)");
        return;
    }
    const int queued = save ? savestate_request_save(slot) : savestate_request_load(slot);
    if (!queued) {
        debug_send_error(id, "savestate request refused (LLE run cannot load states; check slot / "
                             "configuration / netplay host)");
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"op\":\"%s\",\"slot\":%d}", id, op, slot);
}

extern "C" void handle_savestate_status(int id, const char*) {
    char members[256];
    savestate_status_json(members, sizeof members);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, members);
}

extern "C" void handle_pause(int id, const char*) {
    debug_send_error(id, "pause is removed; query a ring buffer (fn_entry_tail, wtrace_dump, "
                         "gpu_frame_dump, etc.) instead of synthesizing a snapshot");
}

extern "C" void handle_continue(int id, const char*) {
    debug_send_error(id, "continue is removed (pause is removed; nothing to resume)");
}

extern "C" void handle_step(int id, const char*) {
    debug_send_error(id, "step is removed; query a ring buffer over the window of interest "
                         "instead of advancing N frames synchronously");
}

extern "C" void handle_run_to_frame(int id, const char*) {
    debug_send_error(id, "run_to_frame is removed; use frame_range / read_frame_ram against the "
                         "live frame ring buffer instead");
}

extern "C" void handle_dirty_break_range(int id, const char* line) {
    uint32_t lo = 0, hi = 0;
    if (!debug_key_addr_range(id, line, &lo, &hi)) return;
    if (lo >= hi) {
        debug_send_error(id, "invalid range");
        return;
    }
    debug_dirty_break_arm(lo, hi);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":true,\"lo\":\"0x%08X\",\"hi\":"
                          "\"0x%08X\"}",
                          id, lo, hi);
}

extern "C" void handle_dirty_break_clear(int id, const char*) {
    debug_dirty_break_clear();
    send_ok(id);
}

extern "C" void handle_dirty_break_state(int id, const char*) {
    DirtyBreakState b{};
    debug_dirty_break_state(&b);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"active\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"hits\":%llu,"
        "\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":"
        "\"0x%08X\",\"a3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u,\"paused\":false}",
        id, b.armed ? "true" : "false", b.lo, b.hi, (unsigned long long)b.hits, b.target, b.ra,
        b.a0, b.a1, b.a2, b.a3, b.sp, b.frame);
}
