#include "frontend/host_osd.h"

#include "frontend/frontend_state.h"
#include "frontend/osd_font.h"
#include "state/menu_panels.h"
#include "platform/host_clock.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kBackground = 0xFF202020u;
constexpr uint32_t kFrame = 0xFFE0E0E0u;
constexpr uint32_t kInk = 0xFFFFFFFFu;
constexpr int kMaxChars = 64;

uint32_t host_clock_ms() {
    return host_ticks_ms();
}
uint32_t (*s_now_ms)() = host_clock_ms;

char s_msg[HOST_OSD_TEXT_MAX + 1];
uint32_t s_expire_ms = 0;
bool s_active = false;

char s_status_msg[HOST_OSD_TEXT_MAX + 1];
bool s_status_active = false;
bool s_status_dirty = false;

int s_vol_pct = 100;
uint32_t s_vol_expire_ms = 0;
bool s_vol_active = false;
bool s_vol_dirty = false;

bool s_needs_clear = false;

uint32_t s_img[HOST_OSD_TEXT_MAX_W * HOST_OSD_TEXT_H];
int s_img_w = 0;
bool s_img_h = false; // an image exists; its height is always HOST_OSD_TEXT_H
bool s_img_dirty = false;
uint32_t s_vol_img[HOST_OSD_VOLUME_W * HOST_OSD_VOLUME_H];

struct TextureSlot {
    SDL_Texture* texture = nullptr;
    int w = 0, h = 0;
};
enum { kSlotText, kSlotVolume, kSlotRewind, kSlotMenu, kSlotCount };
TextureSlot s_slots[kSlotCount];
SDL_Renderer* s_sdl_ren = nullptr;

void copy_text(char* dst, const char* src) {
    std::strncpy(dst, src, HOST_OSD_TEXT_MAX);
    dst[HOST_OSD_TEXT_MAX] = '\0';
}

// Alive while now is before the end, taken as a signed difference so the 32-bit millisecond
// counter may wrap.
bool before(uint32_t end) {
    return static_cast<int32_t>(s_now_ms() - end) < 0;
}

bool toast_alive() {
    if (!s_active) return false;
    if (before(s_expire_ms)) return true;
    s_active = false;
    s_msg[0] = '\0';
    s_needs_clear = true;
    s_img_dirty = false;
    return false;
}

bool volume_alive() {
    if (!s_vol_active) return false;
    if (before(s_vol_expire_ms)) return true;
    s_vol_active = false;
    s_needs_clear = true;
    s_vol_dirty = false;
    return false;
}

void rasterize_text(const char* text) {
    const int n = static_cast<int>(std::min<size_t>(std::strlen(text), kMaxChars));
    const int w = std::clamp(n * 16 + 8, 1, static_cast<int>(HOST_OSD_TEXT_MAX_W));
    s_img_w = w;
    s_img_h = true;
    std::fill(s_img, s_img + w * HOST_OSD_TEXT_H, kBackground);
    for (int j = 0; j < n; ++j) {
        const int code = static_cast<unsigned char>(text[j]);
        const int g = code >= kOsdFontFirst && code <= kOsdFontLast ? code : '?';
        const uint8_t* glyph = FONT8X8[g - kOsdFontFirst];
        for (int k = 0; k < 8; ++k) {
            for (int b = 0; b < 8; ++b) {
                if (!(glyph[k] >> b & 1)) continue;
                for (int dy = 0; dy < 2; ++dy) {
                    for (int dx = 0; dx < 2; ++dx) {
                        const int x = 16 * j + 4 + 2 * b + dx;
                        if (x < w) s_img[(4 + 2 * k + dy) * w + x] = kInk;
                    }
                }
            }
        }
    }
    s_img_dirty = true;
}

// The toast, else the status line, rasterised only when its text changed.
bool current_text_image() {
    if (toast_alive()) {
        if (!s_img_dirty) rasterize_text(s_msg);
        return true;
    }
    if (s_status_active) {
        if (!s_status_dirty || !s_img_dirty) {
            rasterize_text(s_status_msg);
            s_status_dirty = true;
        }
        return true;
    }
    return false;
}

void build_volume_image() {
    if (s_vol_dirty) return;
    const int w = HOST_OSD_VOLUME_W, h = HOST_OSD_VOLUME_H;
    std::fill(s_vol_img, s_vol_img + w * h, kBackground);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (y < 4 || y >= h - 4 || x < 4 || x >= w - 4) s_vol_img[y * w + x] = kFrame;
        }
    }
    const int fill = (std::min(s_vol_pct, 100) * 232 + 50) / 100;
    for (int y = 236 - fill; y < 236; ++y) {
        for (int x = 4; x < 28; ++x)
            s_vol_img[y * w + x] = kInk;
    }
    s_vol_dirty = true;
}

void show_volume(int percent, int ms) {
    s_vol_pct = std::clamp(percent, 0, 100);
    s_vol_expire_ms = s_now_ms() + static_cast<uint32_t>(ms <= 0 ? HOST_OSD_DEFAULT_MS : ms);
    s_vol_active = true;
    s_needs_clear = false;
    s_vol_dirty = false;
}

int no_image(void** pixels, int* width, int* height) {
    if (pixels) *pixels = nullptr;
    if (width) *width = 0;
    if (height) *height = 0;
    return 0;
}

// A texture is only reused for the renderer it was made for and while its size holds; one that
// cannot be made or locked skips the element for this frame.
void sdl_blit_argb(SDL_Renderer* ren, TextureSlot& slot, const uint32_t* pixels, int w, int h,
                   int x, int y, int dw, int dh) {
    if (!slot.texture || slot.w != w || slot.h != h) {
        if (slot.texture) SDL_DestroyTexture(slot.texture);
        slot = TextureSlot{};
        slot.texture =
            SDL_CreateTexture(ren, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
        if (!slot.texture) return;
        SDL_SetTextureBlendMode(slot.texture, SDL_BLENDMODE_BLEND);
        slot.w = w;
        slot.h = h;
    }
    void* locked = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(slot.texture, nullptr, &locked, &pitch) != 0) return;
    for (int row = 0; row < h; ++row)
        std::memcpy(static_cast<uint8_t*>(locked) + static_cast<size_t>(row) * pitch,
                    pixels + static_cast<size_t>(row) * w, static_cast<size_t>(w) * 4);
    SDL_UnlockTexture(slot.texture);
    const SDL_Rect dst{x, y, dw > 0 ? dw : w, dh > 0 ? dh : h};
    SDL_RenderCopy(ren, slot.texture, nullptr, &dst);
}

} // namespace

extern "C" {

void host_osd_push(const char* text, int ms) {
    if (!text || !text[0]) return;
    // Said on standard output too: a line a player may have missed stays in the terminal or log.
    if (!g_headless) std::printf("corvane: on screen: %s\n", text);
    copy_text(s_msg, text);
    s_expire_ms = s_now_ms() + static_cast<uint32_t>(ms <= 0 ? HOST_OSD_DEFAULT_MS : ms);
    s_active = true;
    s_needs_clear = false;
    s_img_dirty = false;
}

void host_osd_set_status(const char* text) {
    if (text && text[0]) {
        copy_text(s_status_msg, text);
        s_status_active = true;
        s_status_dirty = false;
        s_needs_clear = false;
        return;
    }
    if (s_status_active) s_needs_clear = true;
    s_status_msg[0] = '\0';
    s_status_active = false;
    s_status_dirty = false;
}

void host_osd_show_volume(int percent, int ms) {
    show_volume(percent, ms);
}

int host_volume_adjust(int delta) {
    host_volume_set(std::clamp(host_volume_get() + delta, 0, 100));
    show_volume(host_volume_get(), HOST_OSD_DEFAULT_MS);
    return host_volume_get();
}

int host_osd_needs_present(void) {
    if (psx_rewind_needs_present() || psx_savestate_menu_needs_present()) return 1;
    if (toast_alive()) return 1;
    if (s_status_active) return 1;
    if (s_vol_active) {
        volume_alive();
        return 1; // also on the call that finds it gone: that frame removes it
    }
    return s_needs_clear ? 1 : 0;
}

int host_osd_image(void** pixels, int* width, int* height) {
    if (!current_text_image()) return no_image(pixels, width, height);
    if (pixels) *pixels = s_img;
    if (width) *width = s_img_w;
    if (height) *height = HOST_OSD_TEXT_H;
    return 1;
}

int host_osd_volume_image(void** pixels, int* width, int* height) {
    if (!volume_alive()) return no_image(pixels, width, height);
    build_volume_image();
    if (pixels) *pixels = s_vol_img;
    if (width) *width = HOST_OSD_VOLUME_W;
    if (height) *height = HOST_OSD_VOLUME_H;
    return 1;
}

void host_osd_present_done(void) {
    if (!s_active && !s_status_active && !s_vol_active) s_needs_clear = false;
}

void host_osd_draw_sdl(SDL_Renderer* ren) {
    if (!ren) return;
    if (ren != s_sdl_ren) {
        // Textures belong to the renderer that made them, which may already be gone (its
        // destruction freed them): forget them rather than destroy them through it.
        for (TextureSlot& slot : s_slots)
            slot = TextureSlot{};
        s_sdl_ren = ren;
    }
    int W = 0, H = 0;
    SDL_RenderGetLogicalSize(ren, &W, &H);
    if (W <= 0 || H <= 0) SDL_GetRendererOutputSize(ren, &W, &H);
    if (W <= 0) W = 640;
    if (H <= 0) H = 480;
    const int e = std::clamp(H / 480, 1, 8);
    const int margin = 8 * e;

    if (current_text_image())
        sdl_blit_argb(ren, s_slots[kSlotText], s_img, s_img_w, HOST_OSD_TEXT_H, margin, margin,
                      e * s_img_w, e * HOST_OSD_TEXT_H);
    if (volume_alive()) {
        build_volume_image();
        const int bw = HOST_OSD_VOLUME_W * e, bh = HOST_OSD_VOLUME_H * e;
        const int x = margin + bw < W ? W - margin - bw : margin;
        const int y = bh < H ? (H - bh) / 2 : margin;
        sdl_blit_argb(ren, s_slots[kSlotVolume], s_vol_img, HOST_OSD_VOLUME_W, HOST_OSD_VOLUME_H, x,
                      y, bw, bh);
    }
    if (!s_active && !s_status_active && !s_vol_active) s_needs_clear = false;

    void* px = nullptr;
    int w = 0, h = 0;
    if (psx_rewind_overlay_image(&px, &w, &h) && px && w > 0 && h > 0) {
        const int u = H * h >= 3840 ? H * h / 480 : h;
        const int y = H - static_cast<int>(u * psx_rewind_slide() + 0.5);
        sdl_blit_argb(ren, s_slots[kSlotRewind], static_cast<const uint32_t*>(px), w, h, 0, y, W,
                      u);
    }
    if (psx_savestate_menu_overlay_image(&px, &w, &h) && px && w > 0 && h > 0)
        sdl_blit_argb(ren, s_slots[kSlotMenu], static_cast<const uint32_t*>(px), w, h, 0, 0, W, H);
}

void host_osd_set_clock(uint32_t (*now_ms)(void)) {
    s_now_ms = now_ms ? now_ms : host_clock_ms;
}

void host_osd_reset(void) {
    s_msg[0] = s_status_msg[0] = '\0';
    s_active = s_status_active = s_status_dirty = false;
    s_expire_ms = s_vol_expire_ms = 0;
    s_vol_pct = 100;
    s_vol_active = s_vol_dirty = false;
    s_needs_clear = false;
    s_img_w = 0;
    s_img_h = false;
    s_img_dirty = false;
    for (TextureSlot& slot : s_slots)
        slot = TextureSlot{};
    s_sdl_ren = nullptr;
    host_volume_set(100);
}

} // extern "C"
