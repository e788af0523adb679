// The OpenGL renderer's diagnostic commands: its interpolation state, two of its switches, and
// its VRAM compared with the software copy. Without an active GL pipeline the readers refuse.
#include "debug/machine_commands.h"

#include "debug/command_keys.h"
#include "debug/debug_server_reply.h"
#include "render/gl_diag.h"
#include "render/gl_interp.h"
#include "render/gl_renderer_settings.h"

#include <cstdio>
#include <cstdlib>

extern "C" void handle_frame_perf(int id, const char*) {
    uint8_t aggregate[144];
    if (gl_renderer_perf_aggregate(0, aggregate) == 0)
        debug_send_error(id, "no frame_perf samples (GL timer queries unavailable, or no GL "
                             "frames yet)");
}

extern "C" void handle_gl_ws_ablate(int id, const char* line) {
    const long mode = debug_key_long(line, "mode", -1, -1, 0x7FFFFFFFL);
    if (mode >= 0) gl_renderer_set_ws_ablate(unsigned(mode));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d}", id,
                          int(gl_renderer_get_ws_ablate()));
}

extern "C" void handle_gl_interp(int id, const char*) {
    int enabled = 0, suspended = 0, history = 0;
    double host_hz = 0, target_hz = 0;
    unsigned long long swaps = 0;
    gl_renderer_interpolation_diag(&enabled, &suspended, &history, &host_hz, &target_hz, &swaps);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"suspended\":%d,\"history\":%d,"
                          "\"host_hz\":%.3f,\"target_hz\":%.3f,\"swaps\":%llu}",
                          id, enabled, suspended, history, host_hz, target_hz, swaps);
}

extern "C" void handle_gl_wide_fast(int id, const char* line) {
    const long on = debug_key_long(line, "on", -1, -1, 0x7FFFFFFFL);
    if (on >= 0) gl_renderer_set_wide_fast(on ? 1 : 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d}", id, gl_renderer_get_wide_fast());
}

// Answers nothing: the client sees the connection close without a byte.
extern "C" void handle_synth_recurse(int, const char*) {}

extern "C" void handle_gl_fbo_peek(int id, const char* line) {
    int x = 0, y = 0, w = 0, h = 0;
    debug_key_rect(line, &x, &y, &w, &h);
    static uint16_t pixels[128 * 128];
    if (!gl_renderer_fbo_peek(x, y, w, h, pixels))
        return debug_send_error(id, "GL pipeline inactive or rect out of range");
    char* hex = debug_hex16(pixels, w * h);
    if (!hex) return debug_send_error(id, "alloc failed");
    int dirty = 0, pending[5] = {}, pack[5] = {};
    gl_renderer_diag(&dirty, pending, pack);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,"
                          "\"gpu_dirty\":%d,\"pending\":[%d,%d,%d,%d,%d],"
                          "\"pack\":[%d,%d,%d,%d,%d],\"hex\":\"%s\"}",
                          id, x, y, w, h, dirty, pending[0], pending[1], pending[2], pending[3],
                          pending[4], pack[0], pack[1], pack[2], pack[3], pack[4], hex);
    std::free(hex);
}

extern "C" void handle_gl_vram_diff(int id, const char*) {
    int count = 0, box[4] = {1024, 512, -1, -1};
    int32_t positions[16] = {};
    uint16_t values[16] = {};
    const int result = gl_renderer_vram_diff(&count, box, positions, values);
    if (result == 0) return debug_send_error(id, "GL pipeline inactive");
    char samples[512];
    int at = 0;
    samples[0] = 0;
    for (int i = 0; i < result - 1 && i < 8; ++i) {
        const int n = std::snprintf(samples + at, sizeof samples - size_t(at),
                                    "%s[%d,%d,\"0x%04X\",\"0x%04X\"]", i ? "," : "",
                                    positions[2 * i], positions[2 * i + 1], unsigned(values[2 * i]),
                                    unsigned(values[2 * i + 1]));
        if (n < 0 || size_t(n) >= sizeof samples - size_t(at)) break;
        at += n;
    }
    samples[at] = 0;
    int dirty = 0;
    gl_renderer_diag(&dirty, nullptr, nullptr);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mismatches\":%u,\"bbox\":[%d,%d,%d,%d],"
                          "\"gpu_dirty\":%d,\"samples_xy_fbo_cpu\":[%s]}",
                          id, unsigned(count), box[0], box[1], box[2], box[3], dirty, samples);
}
