// The GPU's share of every vertical blank and the host's present, direct or deferred.
#include "gpu/gpu_vblank.h"

#include "gpu/gpu_internal.h"
#include "gpu/widescreen.h"

#include "core/interrupts.h"
#include "core/layer_hooks.h"

#include <climits>

namespace {

GpuVblankCallback s_vblank_callback = nullptr;
uint8_t s_present_pending = 0;
uint8_t s_flushing_present = 0;

void roll_draw_offset_statistic() {
    GpuFrameStats* const fs = gpu_frame_stats();
    if (fs->draw_offset_cnt_this != 0) {
        fs->draw_offset_min_last = fs->draw_offset_min_this;
        fs->draw_offset_max_last = fs->draw_offset_max_this;
        fs->draw_offset_cnt_last = fs->draw_offset_cnt_this;
    }
    fs->draw_offset_min_this = INT32_MAX;
    fs->draw_offset_max_this = int32_t(0x80000001u);
    fs->draw_offset_cnt_this = 0;
}

uint8_t older(uint8_t age) {
    return age == 255 ? age : uint8_t(age + 1);
}

void roll_split_screen_ages() {
    SplitTrace& t = ws_split_screen()->now;
    if (t.display_w != 0 && (t.display_w != ws_split_screen()->display_w ||
                             t.display_h != ws_split_screen()->display_h)) {
        ws_split_screen()->left_age = ws_split_screen()->right_age = 255;
        ws_split_screen()->display_w = t.display_w;
        ws_split_screen()->display_h = t.display_h;
    }
    ws_split_screen()->left_age = t.left ? 0 : older(ws_split_screen()->left_age);
    ws_split_screen()->right_age = t.right ? 0 : older(ws_split_screen()->right_age);
    t = SplitTrace{0, 0, 0, 0};
}

} // namespace

extern "C" void gpu_vblank_tick(void) {
    // The interrupt comes first: what the mods and the pads do at the vertical blank sees it set.
    psx_irq_raise(PSX_IRQ_VBLANK, 0);
    GpuCoreState* const gs = gpu_core();
    const uint32_t previous = gs->odd_field;
    gs->odd_field ^= 1;
    if (gs->vertical_interlace) gs->interlace_field = previous & 1;
    roll_draw_offset_statistic();
    roll_split_screen_ages();
    gs->gpustat_poll_count = 0;
    g_layer_hooks.mods.on_vblank();
    g_layer_hooks.input.vblank_pump();
    if (!s_vblank_callback) return;
    if (!g_layer_hooks.state.netplay_on())
        s_vblank_callback();
    else
        gpu_vblank_arm_deferred_present();
}

extern "C" void gpu_set_vblank_callback(GpuVblankCallback callback) {
    s_vblank_callback = callback;
}

extern "C" void gpu_vblank_arm_deferred_present(void) {
    s_present_pending = 1;
}

extern "C" void gpu_vblank_clear_deferred_present(void) {
    s_present_pending = 0;
    s_flushing_present = 0;
}

extern "C" uint8_t gpu_vblank_present_pending(void) {
    return s_present_pending;
}

extern "C" void gpu_vblank_release_present_flush_guard(void) {
    s_flushing_present = 0;
}

// Only netplay defers a present, and netplay never runs in this build, so the netplay-only
// holds (memory-card transfers, rollback block addresses) have nothing to wait for here.
extern "C" void gpu_vblank_flush_present(void) {
    if (s_flushing_present || !s_present_pending || psx_get_in_exception()) return;
    s_flushing_present = 1;
    while (s_present_pending) {
        s_present_pending = 0;
        if (!s_vblank_callback) break;
        s_vblank_callback();
    }
    s_flushing_present = 0;
}
