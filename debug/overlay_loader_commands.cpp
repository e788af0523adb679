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

// The file name is fixed: a request names no path on the host.
void handle_overlay_fp_write(int id, const char*) {
    const int n = overlay_loader_write_fp_file("overlay_fp.json");
    if (n < 0) return debug_send_error(id, "cannot write overlay_fp.json");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"overlay_fp.json\",\"records\":%d}", id,
                          n);
}

} // extern "C"
