#include "debug/screenshot_commands.h"

#include "debug/debug_command_helpers.h"
#include "debug/debug_out_file.h"
#include "debug/debug_server_reply.h"
#include "debug/frame_capture.h"
#include "debug/json_out.h"
#include "debug/json_request.h"
#include "debug/png_writer.h"
#include "gpu/gpu.h"
#include "gpu/gpu_captures.h"
#include "gpu/widescreen.h"
#include "platform/plain_file_name.h"
#include "render/gl_renderer.h"
#include "gpu/gr_backend.h"
#include "render/vk_renderer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kPathChars = 512;
constexpr uint32_t kVramWords = 1024 * 512;
constexpr int kWidePixels = 4194304;

// The path key (or the command's default); 0 after the error reply when it is not a plain name.
bool read_path(int id, const char* line, const char* fallback, char* path) {
    if (!json_get_str(line, "path", path, kPathChars)) {
        if (!fallback) {
            debug_send_error(id, "missing path");
            return false;
        }
        std::strcpy(path, fallback);
    }
    if (!platform::is_plain_file_name(path)) {
        debug_send_error(id, "path must be a plain file name");
        return false;
    }
    return true;
}

void sync_vram() {
    gl_renderer_sync_cpu();
    vk_renderer_sync_cpu();
}

// 0xAARRGGBB pixels to RGB bytes, in place is not possible, so into rgb.
void argb_to_rgb(const uint32_t* px, size_t count, uint8_t* rgb) {
    for (size_t i = 0; i < count; ++i) {
        rgb[i * 3 + 0] = uint8_t(px[i] >> 16);
        rgb[i * 3 + 1] = uint8_t(px[i] >> 8);
        rgb[i * 3 + 2] = uint8_t(px[i]);
    }
}

// Opens, writes and publishes one PNG; on failure the error reply is sent and 0 returned.
bool write_png(int id, const char* path, const uint8_t* rgb, uint32_t w, uint32_t h) {
    DebugOutFile out;
    if (!debug_out_open(&out, path)) {
        debug_send_error(id, "cannot open file");
        return false;
    }
    if (!png_write_rgb(out.file, rgb, w, h)) {
        debug_out_abort(&out);
        debug_send_error(id, "png encode failed");
        return false;
    }
    if (!debug_out_commit(&out)) {
        debug_send_error(id, "cannot open file");
        return false;
    }
    return true;
}

bool argb_png(int id, const char* path, const uint32_t* px, uint32_t w, uint32_t h) {
    uint8_t* rgb = static_cast<uint8_t*>(std::malloc(size_t(w) * h * 3 + 1));
    if (!rgb) {
        debug_send_error(id, "alloc failed");
        return false;
    }
    argb_to_rgb(px, size_t(w) * h, rgb);
    const bool ok = write_png(id, path, rgb, w, h);
    std::free(rgb);
    return ok;
}

// The display ring's entry holding frame f, or null after the error reply.
const DisplayRingEntry* ring_frame(int id, const char* line, int32_t* frame, char* path) {
    *frame = -1;
    if (!debug_key_int(line, "frame", frame) || *frame < 0) {
        debug_send_error(id, "missing frame");
        return nullptr;
    }
    if (!json_get_str(line, "path", path, kPathChars)) {
        debug_send_error(id, "missing path");
        return nullptr;
    }
    if (!platform::is_plain_file_name(path)) {
        debug_send_error(id, "path must be a plain file name");
        return nullptr;
    }
    const DisplayRingEntry* e = debug_display_ring_entry(uint64_t(*frame));
    if (!e->pixels) {
        debug_send_error(id, "display ring not started");
        return nullptr;
    }
    if (!e->valid || e->frame != uint32_t(*frame)) {
        debug_send_error(id, "frame not in display ring");
        return nullptr;
    }
    return e;
}

std::string escaped(const char* text) {
    char buf[kPathChars * 2];
    const size_t n = jo_escape_into(buf, sizeof buf - 1, text, JSON_CTRL_SPACE);
    return std::string(buf, n);
}

// The displayed picture's record, or 0 after "display disabled".
bool live_display(int id, GPUDisplayInfo* d) {
    *d = GPUDisplayInfo{};
    gpu_get_display_info(d);
    if (!d->disabled && d->width > 0 && d->height > 0) return true;
    debug_send_error(id, "display disabled");
    return false;
}

// The w x h area of d read through the GPU's own pixel reader, written as the PNG at path;
// 0 after the error reply.
bool display_png(int id, const char* path, const GPUDisplayInfo& d, uint32_t w, uint32_t h) {
    uint8_t* rgb = static_cast<uint8_t*>(std::malloc(size_t(w) * h * 3));
    if (!rgb) {
        debug_send_error(id, "alloc failed");
        return false;
    }
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = rgb + (size_t(y) * w + x) * 3;
            gpu_display_pixel_rgb(&d, int(x), int(y), &p[0], &p[1], &p[2]);
        }
    const bool ok = write_png(id, path, rgb, w, h);
    std::free(rgb);
    return ok;
}

// Writes and frees 0xAARRGGBB pixels as the PNG at path, then the size reply.
void publish_argb(int id, const char* path, uint32_t* px, uint32_t w, uint32_t h) {
    const bool ok = argb_png(id, path, px, w, h);
    std::free(px);
    if (ok)
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%d,\"height\":%d}",
                              id, escaped(path).c_str(), int(w), int(h));
}

} // namespace

extern "C" void handle_screenshot(int id, const char* line) {
    if (gr_wide_supported() && ws_nw_extra() > 0)
        handle_wide_shot(id, line);
    else
        handle_screenshot_file(id, line);
}

extern "C" void handle_screenshot_file(int id, const char* line) {
    // The request is checked before the machine, so a bad path gets its own answer whatever the
    // display is doing.
    char path[kPathChars];
    if (!read_path(id, line, "psx_screenshot.png", path)) return;
    GPUDisplayInfo d;
    if (!live_display(id, &d)) return;
    if (!d.depth24) sync_vram();
    const uint32_t w = d.width < 640 ? d.width : 640, h = d.height < 512 ? d.height : 512;
    if (!display_png(id, path, d, w, h)) return;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%u,\"height\":%u}", id,
                          escaped(path).c_str(), w, h);
}

extern "C" void handle_screenshot_hires(int id, const char* line) {
    char path[kPathChars];
    if (!read_path(id, line, "psx_screenshot_hires.png", path)) return;
    GPUDisplayInfo d;
    if (!live_display(id, &d)) return;
    if (d.depth24) {
        debug_send_error(id, "24bpp scanout (unsupported)");
        return;
    }
    int s = gr_scale();
    if (s < 1) s = 1;
    const int w = d.width < 640 ? d.width : 640, h = d.height < 512 ? d.height : 512;
    uint32_t* px = static_cast<uint32_t*>(std::malloc(size_t(w) * s * h * s * 4));
    if (!px) {
        debug_send_error(id, "alloc failed");
        return;
    }
    // The scaled surface answers s x s pixels for each displayed one; a back end without one
    // answers fewer, and the picture is then taken at native size.
    if (s < 2 || gr_render_display_hires(px, w * s * 4, d.x, d.y, w, h) != w * h * s * s) {
        s = 1;
        if (!gr_render_display(px, w * 4, d.x, d.y, w, h)) {
            std::free(px);
            debug_send_error(id, "no display surface");
            return;
        }
    }
    const bool ok = argb_png(id, path, px, uint32_t(w * s), uint32_t(h * s));
    std::free(px);
    if (!ok) return;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%u,\"height\":%u,\"scale\":%d}", id,
        escaped(path).c_str(), unsigned(w * s), unsigned(h * s), s);
}

extern "C" void handle_display_ring_get(int id, const char* line) {
    int32_t frame;
    char path[kPathChars];
    const DisplayRingEntry* e = ring_frame(id, line, &frame, path);
    if (!e) return;
    if (e->depth24) {
        debug_send_error(id, "frame is 24bpp scanout (unsupported)");
        return;
    }
    const uint32_t w = e->w, h = e->h;
    uint8_t* rgb = static_cast<uint8_t*>(std::malloc(size_t(w) * h * 3 + 1));
    if (!rgb) {
        debug_send_error(id, "alloc failed");
        return;
    }
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        const uint16_t p = e->pixels[i];
        rgb[i * 3 + 0] = uint8_t((p & 0x1F) * 8);
        rgb[i * 3 + 1] = uint8_t(((p >> 5) & 0x1F) * 8);
        rgb[i * 3 + 2] = uint8_t(((p >> 10) & 0x1F) * 8);
    }
    const bool ok = write_png(id, path, rgb, w, h);
    std::free(rgb);
    if (!ok) return;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"frame\":%d,\"path\":\"%s\",\"width\":%u,\"height\":%u}", id,
        frame, escaped(path).c_str(), w, h);
}

extern "C" void handle_display_ring_aux(int id, const char* line) {
    int32_t frame;
    char path[kPathChars];
    const DisplayRingEntry* e = ring_frame(id, line, &frame, path);
    if (!e) return;
    DebugOutFile out;
    if (!debug_out_open(&out, path)) {
        debug_send_error(id, "cannot open file");
        return;
    }
    uint8_t bytes[2048];
    uint32_t words = 0;
    for (uint32_t i = 0; i < kVramWords; i += 1024) {
        for (uint32_t k = 0; k < 1024; ++k) {
            bytes[k * 2] = uint8_t(e->vram[i + k]);
            bytes[k * 2 + 1] = uint8_t(e->vram[i + k] >> 8);
        }
        if (std::fwrite(bytes, 2, 1024, out.file) != 1024) break;
        words += 1024;
    }
    if (!debug_out_commit(&out)) {
        debug_send_error(id, "cannot open file");
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"path\":\"%s\",\"vram_words\":%u}",
                          id, frame, escaped(path).c_str(), words);
}

extern "C" void handle_display_ring_stats(int id, const char*) {
    int valid = 0;
    uint32_t oldest = 0, newest = 0;
    for (uint64_t i = 0; i < DEBUG_DISPLAY_RING; ++i) {
        const DisplayRingEntry* e = debug_display_ring_entry(i);
        if (!e->pixels || !e->valid) continue;
        if (valid == 0 || e->frame < oldest) oldest = e->frame;
        if (valid == 0 || e->frame > newest) newest = e->frame;
        ++valid;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"capacity\":%d,\"valid\":%d,"
                          "\"oldest_frame\":%u,\"newest_frame\":%u}",
                          id, int(DEBUG_DISPLAY_RING), valid, oldest, newest);
}

extern "C" void handle_dump_buffer(int id, const char* line) {
    sync_vram();
    const int32_t y = json_get_int(line, "y", 0);
    char path[kPathChars];
    if (!read_path(id, line, "psx_buffer.png", path)) return;
    const GPUDisplayInfo d{0, y, 512, 240, 0, 0};
    if (!display_png(id, path, d, 512, 240)) return;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"y\":%d}", id,
                          escaped(path).c_str(), y);
}

extern "C" void handle_wide_full(int id, const char* line) {
    gl_renderer_sync_cpu();
    const int32_t base_x = json_get_int(line, "base_x", 0);
    char path[kPathChars];
    if (!read_path(id, line, "psx_wide_full.png", path)) return;
    uint32_t* px = static_cast<uint32_t*>(std::malloc(size_t(kWidePixels) * 4));
    if (!px) {
        debug_send_error(id, "alloc failed");
        return;
    }
    int w = 0, h = 0;
    if (gr_wide_dump_full(px, kWidePixels, &w, &h, base_x) <= 0 || w <= 0 || h <= 0 ||
        int64_t(w) * h > kWidePixels) {
        std::free(px);
        debug_send_error(id, "no wide surface (SW backend? native-wide engaged?)");
        return;
    }
    publish_argb(id, path, px, uint32_t(w), uint32_t(h));
}

extern "C" void handle_wide_shot(int id, const char* line) {
    gl_renderer_sync_cpu();
    if (!gr_wide_supported()) {
        debug_send_error(id, "active backend has no wide compositor");
        return;
    }
    const int32_t extra = ws_nw_extra();
    if (extra <= 0) {
        debug_send_error(id, "native-wide not engaged (extra=0; need a wide game frame)");
        return;
    }
    GPUDisplayInfo d;
    if (!live_display(id, &d)) return;
    int s = gr_scale();
    if (s < 1) s = 1;
    char path[kPathChars];
    if (!read_path(id, line, "psx_wide.png", path)) return;
    const int W = s * (extra + d.width), H = s * d.height;
    uint32_t* px = static_cast<uint32_t*>(std::malloc(size_t(W) * H * 4));
    if (!px) {
        debug_send_error(id, "alloc failed");
        return;
    }
    if (gr_render_wide_display(px, W * 4, d.x, d.y, d.height) <= 0) {
        std::free(px);
        debug_send_error(id, "no wide surface for displayed buffer");
        return;
    }
    publish_argb(id, path, px, uint32_t(W), uint32_t(H));
}

extern "C" void handle_gpu_opcodes(int id, const char*) {
    char buf[256 * 24 + 64];
    int at = std::snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"opcodes\":{", id);
    bool first = true;
    for (uint32_t op = 0; op < 256; ++op) {
        const uint32_t n = gpu_get_opcode_count(op);
        if (!n) continue;
        at += std::snprintf(buf + at, sizeof buf - size_t(at), "%s\"0x%02X\":%u", first ? "" : ",",
                            op, n);
        first = false;
    }
    std::snprintf(buf + at, sizeof buf - size_t(at), "}}");
    debug_server_send_line(buf);
}

extern "C" void handle_gpu_ring_stats(int id, const char*) {
    uint32_t oldest = 0, newest = 0;
    gpu_gp0_ring_frame_span(&oldest, &newest);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%u,"
                          "\"max_words\":%u,\"oldest_frame\":%u,\"newest_frame\":%u}",
                          id, (unsigned long long)gpu_gp0_ring_total(), gpu_gp0_ring_capacity(),
                          gpu_gp0_ring_max_words(), oldest, newest);
}

extern "C" void handle_gpu_frame_dump(int id, const char* line) {
    int32_t frame = -1;
    if (!debug_key_int(line, "frame", &frame) || frame < 0) {
        debug_send_error(id, "missing frame");
        return;
    }
    const int count = debug_key_count(line, "count", 8192, 65536);
    GP0RingEntry* entries = static_cast<GP0RingEntry*>(std::malloc(sizeof(GP0RingEntry) * count));
    if (!entries) {
        debug_send_error(id, "alloc failed");
        return;
    }
    const int n = gpu_gp0_ring_dump_frame(uint32_t(frame), entries, count);
    const size_t limit = size_t(n) * 400, cap = limit + 256;
    char* text = static_cast<char*>(std::malloc(cap));
    if (!text) {
        std::free(entries);
        debug_send_error(id, "alloc failed");
        return;
    }
    size_t at = size_t(std::snprintf(
        text, cap,
        "{\"id\":%d,\"ok\":true,\"frame\":%u,\"count\":%d,\"max_words\":%u,\"entries\":[", id,
        uint32_t(frame), n, gpu_gp0_ring_max_words()));
    auto put = [&](const char* fmt, auto... args) {
        if (at < cap) {
            if constexpr (sizeof...(args) == 0)
                at += size_t(std::snprintf(text + at, cap - at, "%s", fmt));
            else
                at += size_t(std::snprintf(text + at, cap - at, fmt, args...));
        }
        if (at > cap - 1) at = cap - 1;
    };
    for (int i = 0; i < n && at < limit; ++i) {
        const GP0RingEntry& e = entries[i];
        put("%s{\"seq\":%u,\"op\":\"0x%02X\",\"n\":%u,\"src\":\"0x%08X\",\"ot\":%u,"
            "\"pc\":\"0x%08X\",\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"w\":[",
            i ? "," : "", e.seq, unsigned(e.op), unsigned(e.n), e.src, unsigned(e.ot), e.pc, e.func,
            e.ra);
        const int words = e.n < int(GP0_RING_MAX_WORDS) ? int(e.n) : int(GP0_RING_MAX_WORDS);
        for (int k = 0; k < words && at < limit + 224 - 14; ++k)
            put("%s\"0x%08X\"", k ? "," : "", e.w[k]);
        put("]");
        if (e.op == 0x80) {
            put(",\"csp\":\"0x%08X\",\"bld\":[", e.csp);
            for (int k = 0; k < 6 && e.bld[k] && at < limit + 224 - 14; ++k)
                put("%s\"0x%08X\"", k ? "," : "", e.bld[k]);
            put("]");
        }
        put("}");
    }
    put("]}");
    debug_server_send_line(text);
    std::free(text);
    std::free(entries);
}

extern "C" void handle_a0_history(int id, const char*) {
    const size_t cap = 65536;
    char* text = static_cast<char*>(std::malloc(cap));
    if (!text) {
        debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"OOM\"}", id);
        return;
    }
    const uint32_t count = gpu_get_a0_count();
    size_t at = size_t(std::snprintf(text, cap, "{\"id\":%d,\"ok\":true,\"count\":%d,\"uploads\":[",
                                     id, int(count)));
    for (uint32_t i = 0; i < count && at < 65036; ++i) {
        int x = 0, y = 0, w = 0, h = 0;
        uint32_t fw0 = 0, fw1 = 0, words = 0, func = 0, sp = 0, ra = 0, s1 = 0, stk[10] = {};
        uint32_t s2 = 0, a0 = 0, a1 = 0, fr = 0;
        gpu_get_a0_history(int(i), &x, &y, &w, &h, &fw0, &fw1, &words);
        gpu_get_a0_extra(int(i), &func, &sp, &ra, &s1, stk);
        gpu_get_a0_src(int(i), &s2, &a0, &a1, &fr);
        at += size_t(std::snprintf(
            text + at, cap - at,
            "%s{\"i\":%d,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"fw0\":\"0x%08X\",\"fw1\":\"0x%08X\","
            "\"words\":%d,\"func\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"s1\":\"0x%"
            "08X\","
            "\"s2\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"frame\":%u,\"stk\":[\"0x%"
            "08X\","
            "\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%"
            "08X\","
            "\"0x%08X\"]}",
            i ? "," : "", int(i), x, y, w, h, fw0, fw1, int(words), func, sp, ra, s1, s2, a0, a1,
            fr, stk[0], stk[1], stk[2], stk[3], stk[4], stk[5], stk[6], stk[7], stk[8], stk[9]));
        if (at >= cap) at = cap - 1;
    }
    std::snprintf(text + at, cap - at, "]}");
    debug_server_send_line(text);
    std::free(text);
}

extern "C" void handle_c0_history(int id, const char*) {
    char text[8192];
    const uint32_t count = gpu_get_c0_count();
    size_t at = size_t(std::snprintf(
        text, sizeof text, "{\"id\":%d,\"ok\":true,\"count\":%d,\"reads\":[", id, int(count)));
    for (uint32_t i = 0; i < count && at < 7892; ++i) {
        int x = 0, y = 0, w = 0, h = 0;
        uint32_t func = 0, sp = 0, s1 = 0, fw0 = 0, fw1 = 0, reads = 0;
        gpu_get_c0_history(int(i), &x, &y, &w, &h, &func, &sp, &s1, &fw0, &fw1, &reads);
        at += size_t(std::snprintf(
            text + at, sizeof text - at,
            "%s{\"i\":%d,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"func\":\"0x%08X\",\"sp\":\"0x%08X\","
            "\"s1\":\"0x%08X\",\"fw0\":\"0x%08X\",\"fw1\":\"0x%08X\",\"reads\":%d}",
            i ? "," : "", int(i), x, y, w, h, func, sp, s1, fw0, fw1, int(reads)));
        if (at >= sizeof text) at = sizeof text - 1;
    }
    std::snprintf(text + at, sizeof text - at, "]}");
    debug_server_send_line(text);
}

extern "C" void handle_capture_quads(int id, const char*) {
    gpu_arm_shaded_quad_capture();
    send_ok(id);
}

extern "C" void handle_get_quads(int id, const char*) {
    const ShadedQuadCapture* quads = nullptr;
    const int count = gpu_get_shaded_quad_capture(&quads);
    char text[8192];
    size_t at = size_t(std::snprintf(text, sizeof text,
                                     "{\"id\":%d,\"ok\":true,\"count\":%d,\"quads\":[", id, count));
    for (int i = 0; i < count && quads && at < 7936; ++i) {
        const ShadedQuadCapture& q = quads[i];
        at += size_t(std::snprintf(text + at, sizeof text - at,
                                   "%s{\"v\":[%d,%d,%d,%d,%d,%d,%d,%d],\"c\":[\"0x%06X\",\"0x%"
                                   "06X\",\"0x%06X\",\"0x%06X\"]}",
                                   i ? "," : "", q.x[0], q.y[0], q.x[1], q.y[1], q.x[2], q.y[2],
                                   q.x[3], q.y[3], unsigned(q.color[0]) & 0xFFFFFF,
                                   unsigned(q.color[1]) & 0xFFFFFF, unsigned(q.color[2]) & 0xFFFFFF,
                                   unsigned(q.color[3]) & 0xFFFFFF));
        if (at >= sizeof text) at = sizeof text - 1;
    }
    std::snprintf(text + at, sizeof text - at, "]}");
    debug_server_send_line(text);
}
