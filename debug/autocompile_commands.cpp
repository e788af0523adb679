#include "debug/autocompile_commands.h"

#include "debug/command_keys.h"
#include "debug/debug_server_reply.h"
#include "overlay/code_provider.h"
#include "overlay/overlay_autocapture.h"
#include "overlay/overlay_capture.h"

#include <cinttypes>
#include <vector>

extern "C" void handle_autocompile_run(int id, const char*) {
    const OverlayCodeProvider* p = code_provider_active();
    const int started = p && p->request ? p->request() : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"started\":%d,\"backend\":\"%s\"}", id, started,
                          p && p->name ? p->name : "");
}

extern "C" void handle_autocompile_status(int id, const char*) {
    int enabled = 0, started = 0, write_state = 0, job = 0, pending = 0;
    uint32_t triggers = 0, backoff = 0, futile = 0, attempts = 0, provider_attempts = 0;
    uint64_t pressure = 0;
    overlay_autocapture_get_status(&enabled, &triggers, &pressure);
    overlay_autocapture_get_futility(&backoff, &futile);
    overlay_autocapture_get_gates(&started, &write_state, &job, &attempts, &pending,
                                  &provider_attempts);
    const uint64_t since = overlay_autocapture_ms_since_sample();
    // A tick that stopped sampling while autocapture is on is stuck somewhere.
    const int wedged = enabled && since > 30000 ? 1 : 0;
    std::vector<char> compile(16384);
    autocompile_status_json(compile.data(), compile.size());
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"autocapture_enabled\":%d,\"triggers\":%u,\"futile_skips\":%u,"
        "\"backoff_mult\":%u,\"last_pressure\":%" PRIu64 ",\"last_insns_pressure\":%" PRIu64
        ",\"autocapture\":{\"wedged\":%d,\"gate\":\"%s\",\"ms_since_sample\":%" PRIu64
        ",\"capture_active\":%d,\"write_state\":%d,\"write_job_pending\":%d,"
        "\"write_job_attempts\":%u,\"provider_pending\":%d,\"provider_attempts\":%u},"
        "\"compile\":%s}",
        id, enabled, triggers, futile, backoff, pressure, overlay_autocapture_last_insns_delta(),
        wedged, overlay_autocapture_gate_name(), since, started, write_state, job, attempts,
        pending, provider_attempts, compile.data());
}

// The capture file goes to the host's configured capture path, never to one a client names. Before
// the game's first load nothing is captured and nothing is written; once capture is active, a
// write that fails is the reply's error rather than a success.
extern "C" void handle_overlay_capture_dump(int id, const char*) {
    if (overlay_capture_active() && overlay_capture_write_json() == 0)
        return debug_send_error(id, "capture file write failed");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"capture_entries\":%u}", id,
                          overlay_capture_count());
}
