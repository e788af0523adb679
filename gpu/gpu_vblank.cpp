// The GPU's share of every vertical blank, and the host frame it makes ready for the next
// interrupt check point.
#include "gpu/gpu_vblank.h"

#include "gpu/gpu_internal.h"
#include "gpu/widescreen.h"

#include "core/cpu/cycle_clock.h"
#include "core/cpu/frame_ready.h"
#include "core/interrupts.h"
#include "core/layer_hooks.h"
#include "core/session_values.h"

#include <climits>

namespace {

GpuVblankCallback s_vblank_callback = nullptr;
// Blanks whose host frame has not run yet: one, unless a single catch-up or access crossed more
// than a frame before the guest reached a check point.
uint32_t s_frames_ready = 0;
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
    // The frame's number moves with the blank, not with the host frame: whatever the guest does
    // before its next check point is recorded (and drawn) in the new frame.
    psx_frame_count_advance();
    gpu_vblank_arm_deferred_present();
}

extern "C" void gpu_set_vblank_callback(GpuVblankCallback callback) {
    s_vblank_callback = callback;
}

extern "C" void gpu_vblank_arm_deferred_present(void) {
    ++s_frames_ready;
    psx_frame_ready_mark();
}

extern "C" void gpu_vblank_clear_deferred_present(void) {
    s_frames_ready = 0;
    s_flushing_present = 0;
}

extern "C" uint32_t gpu_vblank_present_pending(void) {
    return s_frames_ready;
}

extern "C" void gpu_vblank_release_present_flush_guard(void) {
    s_flushing_present = 0;
}

// Called by the check point, outside the devices' catch-up: one host frame per blank, in order.
// A host frame that loads a state leaves through the scheduler; the load clears what was owed.
// Netplay never runs in this build, so its holds (memory-card transfers, rollback block
// addresses) have nothing to wait for here.
extern "C" void gpu_vblank_flush_present(void) {
    if (s_flushing_present || !s_frames_ready || psx_get_in_exception()) return;
    s_flushing_present = 1;
    while (s_frames_ready) {
        --s_frames_ready;
        if (!s_vblank_callback) {
            s_frames_ready = 0;
            break;
        }
        GpuFrameStats* const fs = gpu_frame_stats();
        ++fs->host_frames;
        if (psx_in_device_service) ++fs->host_frames_in_service;
        s_vblank_callback();
    }
    s_flushing_present = 0;
}
