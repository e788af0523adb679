// What the OpenGL back end did to VRAM and to the window, kept for the debug server: the
// coherence ring, the present ring with its optional pixel probes, the work records, readers of
// the GL VRAM and the widescreen ablation switch. Nothing here changes what is drawn except the
// ablation switch.
#include "render/gl_diag.h"

#include "config/env_switch.h"
#include "core/session_values.h"
#include "platform/host_clock.h"
#include "render/gl_internal.h"

#include <cstdlib>
#include <cstring>

namespace glr {

namespace {

// Keeps fixed-size binary records of VRAM traffic and presents in two rings, and lets a debugger
// read GL's view of VRAM. Writers fill the slot chosen by a running sequence number and then
// advance it; readers ask by absolute index and are refused once an entry has been overwritten.
// The VRAM readers first push pending uploads and pack the drawn picture into the raw texture, so
// they see current contents. They use GL calls and therefore need the context current.
uint8_t s_coh_ring[GL_COH_RING_SIZE][GL_COH_ENTRY_BYTES];
// Counts every entry since the last reset and never wraps to the ring size. Slots come from
// masking it, so the ring sizes must be powers of two.
uint64_t s_coh_seq = 0;
uint8_t s_pres_ring[GL_PRES_RING_SIZE][GL_PRES_ENTRY_BYTES];
uint64_t s_pres_seq = 0;

bool probe_on() {
    // The environment is read once, on the first present; later changes have no effect.
    static const bool on = psx_env_flag("PSX_GL_PRESENT_PROBE") != 0;
    return on;
}

// Keeps the low 16 bits in host byte order, so -1 is stored as 0xFFFF. Copying bytes avoids any
// alignment demand on p.
void put16(uint8_t* p, int v) {
    const auto u = static_cast<uint16_t>(v);
    std::memcpy(p, &u, 2);
}

void put32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}

// RGB of one pixel of the bound read framebuffer.
void read_rgb(GLenum buffer, int x, int y, uint8_t* rgb) {
    uint8_t px[4] = {};
    glReadBuffer(buffer);
    // Pack settings are global to the context, so leftovers from another read are replaced before
    // this one.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    std::memcpy(rgb, px, 3);
}

bool vram_readers_ready() {
    return s_raster_ok && gl_main_context();
}

} // namespace

// Entry layout: frame number in bytes 0 to 3, kind in 4, then four 16-bit inclusive corners from
// byte 6 to 13. The remaining bytes are not written.
void coh_log(int kind, int x1, int y1, int x2, int y2) {
    uint8_t* e = s_coh_ring[s_coh_seq & (GL_COH_RING_SIZE - 1)];
    put32(e, static_cast<uint32_t>(psx_frame_count()));
    e[4] = static_cast<uint8_t>(kind);
    put16(e + 6, x1);
    put16(e + 8, y1);
    put16(e + 10, x2);
    put16(e + 12, y2);
    ++s_coh_seq;
}

// Entry layout: frame in bytes 0 to 3, milliseconds in 4 to 7, kind in 8, back buffer RGB in 9 to
// 11, GL error in 12 and 13, eight 16-bit rectangle fields in 14 to 29, source RGB in 30 to 32 and
// a flag in 33. The probe bytes are zeroed first, so they stay 0 when probing is off.
void pres_record(int kind, int sx, int sy, int sw, int sh, int vx, int vy, int vw, int vh) {
    uint8_t* e = s_pres_ring[s_pres_seq & (GL_PRES_RING_SIZE - 1)];
    put32(e, static_cast<uint32_t>(psx_frame_count()));
    put32(e + 4, host_ticks_ms());
    e[8] = static_cast<uint8_t>(kind);
    std::memset(e + 9, 0, 5);
    const int fields[8] = {sx, sy, sw, sh, vx, vy, vw, vh};
    for (int i = 0; i < 8; ++i)
        put16(e + 14 + 2 * i, fields[i]);
    std::memset(e + 30, 0, 4);
    if (probe_on()) {
        // Read before the probe makes GL calls of its own, so the error comes from earlier work.
        // Reading it also clears it.
        put16(e + 12, static_cast<int>(glGetError()));
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        // Samples the centre of the viewport in the back buffer, so the picture must be drawn but
        // not yet swapped.
        read_rgb(GL_BACK, vx + vw / 2, vy + vh / 2, e + 9);
        if (kind == 0 && sw > 0 && sh > 0) {
            const int S = s_scale < 1 ? 1 : s_scale;
            gl.BindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
            // The source rectangle is in native pixels, so its centre is scaled: sx = 0 and sw =
            // 320 at scale 2 read column 320.
            read_rgb(GL_COLOR_ATTACHMENT0, (sx + sw / 2) * S, (sy + sh / 2) * S, e + 30);
            // Tells a black source pixel from one that was not sampled.
            e[33] = 1;
        }
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    }
    ++s_pres_seq;
}

void diag_reset() {
    s_coh_seq = 0;
    s_pres_seq = 0;
    std::memset(s_coh_ring, 0, sizeof s_coh_ring);
    std::memset(s_pres_ring, 0, sizeof s_pres_ring);
}

} // namespace glr

using namespace glr;

extern "C" uint32_t gl_renderer_now_ms(void) {
    return host_ticks_ms();
}

extern "C" uint64_t gl_renderer_coh_total(void) {
    return s_coh_seq;
}

namespace {

// Entry `index` of a ring that has had `count` entries written, when it is still held.
template <size_t Size, size_t Bytes>
int ring_get(const uint8_t (&ring)[Size][Bytes], uint64_t count, uint64_t index, uint8_t* out) {
    // With 4 slots and 10 entries written, indices 6 to 9 are held. Index 5 fails because 10 - 5
    // exceeds 4, and index 10 has not been written yet.
    if (!out || index >= count || count - index > Size) return 0;
    std::memcpy(out, ring[index & (Size - 1)], Bytes);
    return 1;
}

} // namespace

extern "C" int gl_renderer_coh_get(uint64_t index, uint8_t out[16]) {
    return ring_get(s_coh_ring, s_coh_seq, index, out);
}

extern "C" uint64_t gl_renderer_pres_total(void) {
    return s_pres_seq;
}

extern "C" int gl_renderer_pres_get(uint64_t index, uint8_t out[36]) {
    return ring_get(s_pres_ring, s_pres_seq, index, out);
}

extern "C" void gl_renderer_runtime_diag(uint64_t out[6]) {
    if (out) std::memcpy(out, s_perf, sizeof s_perf);
}

extern "C" void gl_renderer_batch_diag(uint64_t out[8]) {
    if (!out) return;
    out[0] = s_batch_total;
    // The seven flush reasons follow the total, filling out[1] to out[7].
    std::memcpy(out + 1, s_batch_flush_reason, sizeof s_batch_flush_reason);
}

extern "C" void gl_renderer_diag(int* gpu_dirty, int queue[5], int pack[5]) {
    if (gpu_dirty) *gpu_dirty = s_gpu_dirty;
    if (queue) {
        std::memset(queue, 0, 5 * sizeof(int));
        queue[0] = s_up_nrects;
        if (s_up_nrects > 0) {
            // Reports one box around all queued uploads, so it can cover pixels that no single
            // rectangle contains. With an empty queue all five values are 0.
            Rect box = s_up_rects[0];
            for (int i = 1; i < s_up_nrects; ++i)
                box = union_of(box, s_up_rects[i]);
            queue[1] = box.x1;
            queue[2] = box.y1;
            queue[3] = box.x2;
            queue[4] = box.y2;
        }
    }
    if (pack) {
        // The rectangle that follows has meaning only while this flag is set.
        pack[0] = s_pack_valid;
        pack[1] = s_pack.x1;
        pack[2] = s_pack.y1;
        pack[3] = s_pack.x2;
        pack[4] = s_pack.y2;
    }
}

extern "C" uint64_t gl_renderer_perf_prim_split(double* textured_share) {
    // With no primitives counted the share is 0, which avoids a division by zero.
    if (textured_share)
        *textured_share = s_scene_prims ? static_cast<double>(s_scene_prims_tex) /
                                              static_cast<double>(s_scene_prims)
                                        : 0.0;
    return s_scene_prims;
}

extern "C" int gl_renderer_perf_aggregate(int, uint8_t out[144]) {
    if (out) std::memset(out, 0, 144);
    return 0;
}

extern "C" unsigned gl_renderer_set_ws_ablate(unsigned v) {
    // Mode 1 stops wide mirroring and clears, 2 sets up the mirror without drawing, and 3 draws it
    // without rebinding the canonical target. A value of 4 or more becomes 0, and the caller gets
    // back the mode in force.
    s_ablation_mode = v < 4 ? static_cast<int>(v) : 0;
    return static_cast<unsigned>(s_ablation_mode);
}

extern "C" unsigned gl_renderer_get_ws_ablate(void) {
    return static_cast<unsigned>(s_ablation_mode);
}

// A rectangle that leaves VRAM is refused with 0, not clipped. The output needs room for w * h
// values, packed without gaps.
extern "C" int gl_renderer_fbo_peek(int x, int y, int w, int h, uint16_t* out) {
    if (!vram_readers_ready() || !out || w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > kVramW ||
        y + h > kVramH)
        return 0;
    // The order matters: uploads change the drawn target, packing carries that target into the raw
    // texture, and only then is the raw texture read.
    flush_cpu_upload();
    pack_grow(x, y, x + w - 1, y + h - 1);
    pack_flush();
    coh_log(GL_COH_PEEK, x, y, x + w - 1, y + h - 1);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, s_raw_fbo);
    // Rows of 16-bit values need an alignment of 2. With 4, a row of 3 pixels would take 8 bytes
    // instead of 6 and shift the rows after it.
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(x, y, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, out);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return 1;
}

// Compares GL's whole VRAM with the software copy. It returns 0 when the comparison could not be
// made, otherwise 1 plus the number of samples stored, so a result of 1 with a count of 0 means
// both sides match.
extern "C" int gl_renderer_vram_diff(int* count, int box[4], int32_t positions[16],
                                     uint16_t values[16]) {
    if (!vram_readers_ready() || !s_vram) return 0;
    auto* words = static_cast<uint16_t*>(std::malloc(static_cast<size_t>(kVramW) * kVramH * 2));
    if (!words) return 0;
    flush_cpu_upload();
    // Marks all of VRAM for packing, replacing any smaller pending rectangle.
    s_pack = Rect{0, 0, kVramW - 1, kVramH - 1};
    s_pack_valid = 1;
    pack_flush();
    coh_log(GL_COH_DIFF, 0, 0, kVramW - 1, kVramH - 1);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, s_raw_fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(0, 0, kVramW, kVramH, GL_RED_INTEGER, GL_UNSIGNED_SHORT, words);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // The box starts inverted so that the first difference sets all four sides. If nothing differs
    // the caller receives kVramW, kVramH, -1, -1.
    int n = 0, samples = 0, bx1 = kVramW, by1 = kVramH, bx2 = -1, by2 = -1;
    for (int y = 0; y < kVramH; ++y) {
        const uint16_t* g = words + static_cast<size_t>(y) * kVramW;
        // The software side is compared as it stands, with no ensure_cpu call first.
        const uint16_t* c = s_vram + static_cast<size_t>(y) * kVramW;
        for (int x = 0; x < kVramW; ++x) {
            if (g[x] == c[x]) continue;
            ++n;
            bx1 = x < bx1 ? x : bx1;
            by1 = y < by1 ? y : by1;
            bx2 = x > bx2 ? x : bx2;
            by2 = y > by2 ? y : by2;
            // Spreads up to eight samples over the differences: the 1st, the 978th, the 1955th and
            // so on. Each one stores x and y, then GL's value followed by the software value.
            if (n % 977 == 1 && samples < 8) {
                if (positions) {
                    positions[2 * samples] = x;
                    positions[2 * samples + 1] = y;
                }
                if (values) {
                    values[2 * samples] = g[x];
                    values[2 * samples + 1] = c[x];
                }
                ++samples;
            }
        }
    }
    std::free(words);
    if (count) *count = n;
    if (box) {
        box[0] = bx1;
        box[1] = by1;
        box[2] = bx2;
        box[3] = by2;
    }
    return 1 + samples;
}
