#include "frontend/launcher_results.h"

#include <cstring>

namespace {

// A text field of the record, read up to its end even when the launcher left no NUL in it.
template <size_t N> std::string text(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

} // namespace

LauncherAnswer launcher_answer_from_record(const RecompLauncherCSettings& r, const char* disc_out) {
    LauncherAnswer a;
    a.disc = disc_out ? disc_out : "";
    a.player_name = text(r.player_name);
    a.fullscreen = r.fullscreen;
    a.skip_launcher = r.skip_launcher;
    a.aspect = r.aspect;
    a.texture_filtering = r.texture_filtering;
    a.fmv_filter = r.fmv_filter;
    for (int p = 0; p < 2; ++p) {
        a.player_source[p] = r.player_source[p];
        a.pad_guid[p] = text(r.pad_guid[p]);
        a.pad_mode[p] = r.pad_mode[p];
        a.deadzone_pct[p] = r.deadzone_pct[p];
        a.memcard_enabled[p] = r.memcard_enabled[p];
        a.memcard_path[p] = text(r.memcard_path[p]);
    }
    a.window_width = r.window_width;
    a.renderer = r.renderer;
    a.supersampling = r.supersampling;
    a.antialiasing = r.antialiasing;
    a.geometry_correction = r.geometry_correction;
    a.perspective_texturing = r.perspective_texturing;
    a.crt_filter = r.crt_filter;
    a.frame_interpolation = r.frame_interpolation;
    a.frame_interpolation_fps = r.frame_interpolation_fps;
    a.frequency = r.frequency;
    a.spu_hq = r.spu_hq;
    a.rewind_depth = r.rewind_depth;
    a.rewind_interval = r.rewind_interval;
    // The host's two shortcuts are the first two assist pad bindings.
    a.rewind_pad = r.assist_pad_bind[0];
    a.save_state_menu_pad = r.assist_pad_bind[1];
    a.auto_skip_fmv = r.auto_skip_fmv;
    a.turbo_loads = r.turbo_loads;
    a.volume = r.volume;
    a.bios_path = text(r.bios_path);
    a.multitap = r.multitap;
    a.multitap_analog = r.multitap_analog;
    a.language = r.language;
    // The lobby's request: the unnamed words carry, in order, the input player, then the delay
    // and prediction, then the two transport flags; `flag` is the rollback mode.
    const RecompLauncherCNetplayRequest& q = r.netplay_request;
    a.netplay.active = q.active;
    a.netplay.slot = q.slot;
    a.netplay.input_player = q.reserved0;
    a.netplay.bind = text(q.bind);
    a.netplay.peer = text(q.peer);
    a.netplay.session = static_cast<uint32_t>(q.session);
    a.netplay.delay = q.reserved1[0];
    a.netplay.prediction = q.reserved1[1];
    a.netplay.force_turn = q.reserved2[0];
    a.netplay.transport_lan = q.reserved2[1];
    a.netplay.rollback = q.flag;
    a.netplay.slots = q.slots;
    a.netplay.mask = static_cast<uint32_t>(q.mask);
    return a;
}
