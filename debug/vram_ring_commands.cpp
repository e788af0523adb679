// VRAM peeks and the three presentation rings: the OpenGL renderer's coherence and present
// events and the frontend's present decisions, read by sequence number.
#include "debug/machine_commands.h"

#include "debug/command_keys.h"
#include "debug/debug_server_reply.h"
#include "debug/reply_text.h"
#include "debug/diagnostic_rings.h"
#include "gpu/gpu.h"
#include "render/gl_diag.h"

#include <cstdlib>
#include <cstring>

namespace {

int16_t i16_at(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

uint32_t u32_at(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

uint64_t first_seq(uint64_t total, long n) {
    return total > uint64_t(n) ? total - uint64_t(n) : 0;
}

const char* coh_kind_name(uint8_t kind) {
    static const char* const kNames[] = {"flush",  "fill",    "copy_src", "copy", "draw", "pack",
                                         "ensure", "present", "upload",   "peek", "diff"};
    return kind >= 1 && kind <= 11 ? kNames[kind - 1] : "?";
}

const char* gl_path_name(uint8_t path) {
    static const char* const kNames[] = {"vram", "wide", "cpu", "blank", "interp"};
    return path < 5 ? kNames[path] : "?";
}

const char* present_path_name(uint8_t path) {
    static const char* const kNames[] = {"blank", "native43", "wide", "canonical"};
    return path < 4 ? kNames[path] : "?";
}

} // namespace

extern "C" void handle_vram_peek(int id, const char* line) {
    int x = 0, y = 0, w = 0, h = 0;
    debug_key_rect(line, &x, &y, &w, &h);
    static uint16_t pixels[128 * 128];
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col) {
            // Coordinates off the 1024 x 512 VRAM (negative ones included) read 0.
            const long px = long(x) + col, py = long(y) + row;
            pixels[row * w + col] = px >= 0 && px < 1024 && py >= 0 && py < 512
                                        ? uint16_t(gpu_vram_peek(uint32_t(px), uint32_t(py)))
                                        : 0;
        }
    char* hex = debug_hex16(pixels, w * h);
    if (!hex) return debug_send_error(id, "alloc failed");
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"hex\":\"%s\"}", id, x, y, w,
        h, hex);
    std::free(hex);
}

extern "C" void handle_gl_coh_ring(int id, const char* line) {
    const long n = debug_key_long(line, "n", 200, 1, 8192);
    const long frame_min = debug_key_long(line, "frame_min", -1, -1, 0xFFFFFFFFL);
    const uint64_t total = gl_renderer_coh_total();
    ReplyText text(size_t(n) * 64 + 64);
    if (!text.ok()) return debug_send_error(id, "alloc failed");
    text.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id,
             static_cast<unsigned long long>(total));
    bool first = true;
    for (uint64_t seq = first_seq(total, n); seq < total; ++seq) {
        if (text.size() >= size_t(n) * 64 - 64) break;
        uint8_t e[GL_COH_ENTRY_BYTES];
        if (!gl_renderer_coh_get(seq, e)) continue;
        if (frame_min >= 0 && u32_at(e) < uint64_t(frame_min)) continue;
        text.add("%s[%llu,%u,\"%s\",%d,%d,%d,%d]", first ? "" : ",",
                 static_cast<unsigned long long>(seq), u32_at(e), coh_kind_name(e[4]),
                 i16_at(e + 6), i16_at(e + 8), i16_at(e + 10), i16_at(e + 12));
        first = false;
    }
    text.add("]}");
    debug_server_send_line(text.c_str());
}

extern "C" void handle_gl_present_ring(int id, const char* line) {
    const long n = debug_key_long(line, "n", 300, 1, GL_PRES_RING_SIZE);
    const uint64_t total = gl_renderer_pres_total();
    ReplyText text(size_t(n) * 112 + 96);
    if (!text.ok()) return debug_send_error(id, "alloc failed");
    text.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"now_ms\":%u,\"events\":[", id,
             static_cast<unsigned long long>(total), gl_renderer_now_ms());
    bool first = true;
    for (uint64_t seq = first_seq(total, n); seq < total; ++seq) {
        if (text.size() >= size_t(n) * 112 - 64) break;
        uint8_t e[GL_PRES_ENTRY_BYTES];
        if (!gl_renderer_pres_get(seq, e)) continue;
        uint16_t gl_error;
        std::memcpy(&gl_error, e + 12, 2);
        text.add("%s[%llu,%u,\"%s\",%u,[%d,%d,%d,%d],[%d,%d,%d,%d],[%u,%u,%u],%u,[%u,%u,%u,%u]]",
                 first ? "" : ",", static_cast<unsigned long long>(seq), u32_at(e),
                 gl_path_name(e[8]), u32_at(e + 4), i16_at(e + 14), i16_at(e + 16), i16_at(e + 18),
                 i16_at(e + 20), i16_at(e + 22), i16_at(e + 24), i16_at(e + 26), i16_at(e + 28),
                 e[9], e[10], e[11], unsigned(gl_error), e[30], e[31], e[32], e[33]);
        first = false;
    }
    text.add("]}");
    debug_server_send_line(text.c_str());
}

extern "C" void handle_present_ring(int id, const char* line) {
    const long n = debug_key_long(line, "n", 300, 1, 4096);
    const uint64_t total = present_ring_total();
    ReplyText text(size_t(n) * 112 + 96);
    if (!text.ok()) return debug_send_error(id, "alloc failed");
    text.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id,
             static_cast<unsigned long long>(total));
    bool first = true;
    for (uint64_t seq = first_seq(total, n); seq < total; ++seq) {
        if (text.size() >= size_t(n) * 112 - 32) break;
        PresentRecord r;
        if (!present_ring_get(seq, &r)) continue;
        text.add("%s[%llu,%u,\"%s\",%u,%u,%u,%u,%u,%u,%ld,%u,%u,%u]", first ? "" : ",",
                 static_cast<unsigned long long>(seq), r.frame, present_path_name(r.kind),
                 unsigned(r.present_width), unsigned(r.display_width), unsigned(r.display_height),
                 unsigned(r.ws_game_mode), unsigned(r.ws_present_43), unsigned(r.wide_fallback),
                 long(r.frames_since_tag), unsigned(r.wide_extra), unsigned(r.ws_gte_verts),
                 unsigned(r.ws_ovh_prev));
        first = false;
    }
    text.add("]}");
    debug_server_send_line(text.c_str());
}
