#include "gpu/vram_dirty.h"

#include "config/env_switch.h"

#include <cstring>

extern "C" {
int32_t g_psx_vram_dirty_tracking = 0;
}

namespace {

constexpr int kLines = 512;
constexpr int kWords = kLines / 64;

uint64_t s_mask[kWords];
// 1 while the bitmap is exact against a baseline; 0 means every line counts as dirty.
uint8_t s_all = 0;

void set_every_line() {
    std::memset(s_mask, 0xFF, sizeof s_mask);
    s_all = 0;
}

} // namespace

extern "C" int gpu_vram_dirty_set_tracking(int on) {
    std::memset(s_mask, on ? 0xFF : 0x00, sizeof s_mask);
    g_psx_vram_dirty_tracking = on != 0;
    s_all = on ? 0 : 1;
    return g_psx_vram_dirty_tracking;
}

extern "C" int gpu_vram_dirty_tracking(void) {
    return g_psx_vram_dirty_tracking != 0;
}

extern "C" void gpu_vram_dirty_mark_row_impl(int y) {
    unsigned line = static_cast<unsigned>(y) & (kLines - 1);
    s_mask[line >> 6] |= uint64_t{1} << (line & 63);
}

extern "C" void gpu_vram_dirty_mark_rows(int first, int count) {
    if (count == 0 || !g_psx_vram_dirty_tracking) return;
    if (count >= kLines) {
        set_every_line();
        return;
    }
    for (int i = 0; i < count; ++i)
        gpu_vram_dirty_mark_row_impl(first + i);
}

extern "C" void gpu_vram_dirty_mark_rect(int /*x*/, int y, int w, int h) {
    if (w <= 0 || h <= 0 || !g_psx_vram_dirty_tracking) return;
    if (h >= kLines) {
        set_every_line();
        return;
    }
    for (int i = 0; i < h; ++i)
        gpu_vram_dirty_mark_row_impl(y + i);
}

extern "C" void gpu_vram_dirty_mark_all(void) {
    if (g_psx_vram_dirty_tracking) set_every_line();
}

extern "C" void gpu_vram_dirty_clear(void) {
    if (!g_psx_vram_dirty_tracking) return;
    std::memset(s_mask, 0, sizeof s_mask);
    s_all = 1;
}

extern "C" int gpu_vram_dirty_any(void) {
    if (!g_psx_vram_dirty_tracking || !s_all) return 1;
    for (uint64_t word : s_mask)
        if (word) return 1;
    return 0;
}

extern "C" int gpu_vram_dirty_row_count(void) {
    if (!g_psx_vram_dirty_tracking || !s_all) return kLines;
    int n = 0;
    for (uint64_t word : s_mask)
        n += __builtin_popcountll(word);
    return n;
}

extern "C" const uint64_t* gpu_vram_dirty_mask(void) {
    return s_mask;
}

extern "C" int gpu_vram_dirty_verify_enabled(void) {
    return psx_env_flag("PSX_NET_VRAM_DIRTY_VERIFY");
}
