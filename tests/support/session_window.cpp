#include "tests/support/session_window.h"

#include "frontend/frame_present.h"
#include "frontend/frontend_state.h"
#include "frontend/host_audio.h"
#include "frontend/host_osd.h"
#include "frontend/window_setup.h"
#include "gpu/gpu.h"
#include "render/gr_select.h"

#include <SDL.h>

int session_window_open(int renderer, int width, const char* title, bool linear) {
    frontend_state_reset();
    present_state_reset();
    g_video_renderer = renderer;
    g_video_aa = linear;
    g_video_win_w = width;
    g_video_win_w_explicit = true;
    gr_set_backend(renderer);
    gr_set_scale(1);
    gpu_init();
    WindowSetupInputs in;
    in.title = title;
    return host_window_setup(in);
}

void session_window_close() {
    host_window_teardown();
    host_audio_close();
    SDL_QuitSubSystem(SDL_INIT_AUDIO | SDL_INIT_GAMECONTROLLER);
    present_state_reset();
    host_osd_reset();
    gr_set_backend(0);
    gpu_init();
    frontend_state_reset();
}
