// The frontend's side of a savestate: a toast for each result, and after a load every frame
// state that described the picture before it starts over, so pacing, smoothing and the movie
// cut-over do not act on a past that no longer exists.
#include "frontend/savestate_notify.h"

#include "frontend/frame_pacing.h"
#include "frontend/frame_present.h"
#include "frontend/frontend_state.h"
#include "frontend/host_audio.h"
#include "frontend/host_osd.h"
#include "frontend/post_load_probe.h"
#include "frontend/present_helpers.h"
#include "frontend/vblank_events.h"
#include "gpu/gpu.h"
#include "media/cdrom.h"
#include "media/mdec.h"
#include "mods/mod_runtime_session.h"
#include "render/gl_present.h"
#include "render/gl_renderer.h"
#include "render/vk_renderer.h"
#include "state/menu_panels.h"
#include "state/netplay.h"
#include "state/savestate_slots.h"
#include "platform/host_clock.h"

#include <SDL.h>

#include <cstdio>

namespace {

constexpr uint32_t kGuardMinMs = 90, kGuardMaxMs = 700;

void restage_presenter() {
    gl_renderer_restage_vram_after_savestate();
    vk_renderer_restage_vram_after_savestate();
    gl_renderer_invalidate_present();
}

} // namespace

extern "C" void savestate_input_guard_arm(uint32_t now_ms) {
    g_savestate_input_guard_min_until = now_ms + kGuardMinMs;
    g_savestate_input_guard_max_until = now_ms + kGuardMaxMs;
}

extern "C" void psx_frontend_on_savestate_notify(int is_load, int slot, int ok) {
    char text[HOST_OSD_TEXT_MAX + 1];
    const bool failed = !ok;
    if (!is_load && ok) {
        psx_savestate_menu_note_slots_changed();
        std::snprintf(text, sizeof text, "Saved slot %d", slot + 1);
    } else if (is_load && ok) {
        savestate_input_guard_arm(host_ticks_ms());
        std::snprintf(text, sizeof text, "Loaded slot %d", slot + 1);
    } else {
        // The reason goes with it, in the words the log line ends with.
        const char* why = savestate_last_failure();
        std::snprintf(text, sizeof text, "%s failed slot %d%s%s", is_load ? "Load" : "Save",
                      slot + 1, why[0] ? ": " : "", why);
    }
    host_osd_push(text, failed ? 4000 : 2000);
}

extern "C" void psx_frontend_on_savestate_loaded(void) {
    mod_runtime_on_savestate_loaded();
    present_force_after_load();
    smooth_60_reset();
    s_frame_pacer.deadline = 0;
    fps_readout_restart();
    g_audio_cycle_resync = true;
    gpu_depth24_on_savestate_loaded();
    depth24_cutover_after_load(gpu_display_is_depth24() != 0);
    restage_presenter();
    post_load_probe_arm_after_load();
}

extern "C" void psx_frontend_on_rb_snap_loaded(void) {
    const bool depth24 = gpu_display_is_depth24() != 0;
    const bool movie = depth24 || mdec_recently_active(8) || cdrom_fmv_stream_pending();
    g_audio_cycle_resync = true;
    gpu_depth24_on_savestate_loaded();
    depth24_cutover_cancel_blank();
    if (movie || cdrom_xa_stream_active()) {
        depth24_cutover_after_load(depth24 || mdec_recently_active(8));
        present_force_after_load();
    }
    restage_presenter();
    psx_netplay_on_rb_snap_loaded();
}
