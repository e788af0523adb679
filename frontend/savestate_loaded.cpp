#include "frontend/savestate_loaded.h"

#include "frontend/frame_pacing.h"
#include "frontend/frame_present.h"
#include "frontend/host_audio.h"
#include "frontend/post_load_probe.h"
#include "gpu/gpu.h"
#include "mods/mod_runtime_session.h"
#include "render/gl_present.h"
#include "render/gl_renderer.h"

extern "C" void psx_frontend_on_savestate_loaded(void) {
    // First: the restored RAM holds the executable as it was when the state was saved, which
    // may predate the mods' writes of this session.
    mod_runtime_on_savestate_loaded();
    present_force_after_load();
    s_frame_pacer.deadline = 0; // the pacer restarts its cadence on its next wait
    g_audio_cycle_resync = true;
    gpu_depth24_on_savestate_loaded();
    gl_renderer_restage_vram_after_savestate();
    gl_renderer_invalidate_present();
    post_load_probe_arm_after_load();
}
