// The frontend's functions behind the host table, for the layers below the program.
#include "frontend/host_services.h"

#include "frontend/fmv_config_query.h"
#include "frontend/frontend_state.h"
#include "frontend/host_audio.h"
#include "frontend/host_keymap.h"
#include "frontend/host_osd.h"
#include "frontend/mod_setters.h"
#include "frontend/savestate_notify.h"
#include "frontend/vblank_media.h"
#include "state/menu_panels.h"

namespace {

constexpr PsxHostServices kFrontend = {
    .osd =
        {
            .push = host_osd_push,
            .needs_present = host_osd_needs_present,
            .image = host_osd_image,
            .volume_image = host_osd_volume_image,
            .rewind_image = psx_rewind_overlay_image,
            .rewind_slide = psx_rewind_slide,
            .menu_image = psx_savestate_menu_overlay_image,
            .present_done = host_osd_present_done,
            .key_label = host_keymap_label,
        },
    .savestate =
        {
            .result = psx_frontend_on_savestate_notify,
            .loaded = psx_frontend_on_savestate_loaded,
            .rollback_snapshot_loaded = psx_frontend_on_rb_snap_loaded,
        },
    .mods =
        {
            .set_native_wide = psx_ws_set_native_wide,
            .native_wide = psx_ws_get_native_wide,
        },
    .diagnostics =
        {
            .audio_out_stats = psx_audio_out_stats,
            .fmv_config = debug_get_fmv_config,
            .turbo_loads = frontend_turbo_loads,
            .turbo_audio_sink = frontend_turbo_audio_sink,
        },
};

} // namespace

extern "C" const PsxHostServices* frontend_host_services(void) {
    return &kFrontend;
}

extern "C" int frontend_turbo_loads(int set, uint64_t* frames) {
    if (set == 0 || set == 1) g_turbo_loads_enabled = set;
    if (frames) *frames = g_turbo_loads_frames;
    return g_turbo_loads_enabled;
}

extern "C" int frontend_turbo_audio_sink(int set, int* active, uint64_t* discarded_frames) {
    if (set == 0 || set == 1) g_turbo_audio_sink_enabled = set;
    if (active) *active = g_turbo_audio_sink_active;
    if (discarded_frames) *discarded_frames = g_turbo_audio_sink_frames;
    return g_turbo_audio_sink_enabled;
}
