#include "frontend/vblank_events.h"

#include "config/env_switch.h"
#include "debug/crash_trace.h"
#include "frontend/frontend_state.h"
#include "frontend/host_keymap.h"
#include "frontend/host_osd.h"
#include "frontend/present_backend.h"
#include "frontend/presenter_state.h"
#include "frontend/savestate_menu_input.h"
#include "frontend/settings_overlay.h"
#include "frontend/window_setup.h"
#include "state/rewind.h"
#include "frontend/machine_session.h"
#include "core/session_values.h"
#include "input/player_input.h"
#include "media/cdrom.h"
#include "platform/host_clock.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr double kGuestHz = 59.94;

uint64_t host_counter() {
    return host_perf_counter();
}
uint64_t (*s_counter)() = host_counter;
uint64_t s_counter_freq = 0; // 0: the host clock's

int s_fps_telemetry_enabled = -1; // PSX_FPS_TELEMETRY not read yet
uint64_t s_fps_last_time = 0;     // 0: measurement not started
uint64_t s_fps_last_frame = 0;
std::string s_fps_base_title; // the window's title without the readout

// The readout joins the window's title; switching it off gives the title back.
void set_title_readout(const char* readout) {
    if (sdl_window == nullptr || g_headless) return;
    if (s_fps_base_title.empty()) {
        if (readout == nullptr) return;
        s_fps_base_title = SDL_GetWindowTitle(sdl_window);
    }
    if (readout == nullptr) {
        SDL_SetWindowTitle(sdl_window, s_fps_base_title.c_str());
        s_fps_base_title.clear();
        return;
    }
    char title[256];
    std::snprintf(title, sizeof title, "%s  [%s]", s_fps_base_title.c_str(), readout);
    SDL_SetWindowTitle(sdl_window, title);
}

void read_fps_switch() {
    if (s_fps_telemetry_enabled >= 0) return;
    s_fps_telemetry_enabled = psx_env_live_flag_or("PSX_FPS_TELEMETRY", 0);
}

bool ctrl_c(const SDL_Keysym& k) {
    return k.sym == SDLK_c && (k.mod & KMOD_CTRL);
}

void reinsert_disc() {
    std::printf("[DEBUG] Forzando reinserci\xC3\xB3n de CD...\n");
    debug_force_cd_reinsert();
    host_osd_push("CD reinsert", 1500);
}

void key_down(const SDL_KeyboardEvent& e) {
    const SDL_Keycode key = e.keysym.sym;
    const uint16_t mod = e.keysym.mod;
    if (!e.repeat) {
        if (host_keymap_match(HOST_KEY_REWIND, key, mod)) {
            psx_rewind_toggle();
            return;
        }
        if (host_keymap_match(HOST_KEY_SAVE_STATE_MENU, key, mod) && !psx_rewind_is_open())
            savestate_menu_toggle(key);
        if (host_keymap_match(HOST_KEY_SETTINGS_MENU, key, mod) && !psx_rewind_is_open() &&
            !g_savestate_menu.open)
            settings_overlay_toggle();
        if (ctrl_c(e.keysym)) reinsert_disc();
        if (host_keymap_match(HOST_KEY_DISPLAY_PERF, key, mod)) fps_readout_toggle();
    } else if (ctrl_c(e.keysym)) {
        reinsert_disc(); // held down, the disc is reinserted on every repeat
    }
    if (host_keymap_match(HOST_KEY_VOLUME_UP, key, mod)) host_volume_adjust(+5);
    if (host_keymap_match(HOST_KEY_VOLUME_DOWN, key, mod)) host_volume_adjust(-5);
    if (!e.repeat && host_keymap_match(HOST_KEY_FULLSCREEN, key, mod)) window_fullscreen_toggle();
}

} // namespace

void vblank_handle_event(const SDL_Event& event) {
    switch (event.type) {
    case SDL_QUIT:
        psx_crash_trace_set_exit_origin("sdl_window_close");
        end_process_after_shutdown(0);
    case SDL_KEYDOWN:
        key_down(event.key);
        break;
    case SDL_KEYUP:
        savestate_menu_key_up(event.key.keysym.sym);
        break;
    case SDL_CONTROLLERDEVICEADDED:
        refresh_player_devices();
        break;
    case SDL_CONTROLLERDEVICEREMOVED:
        if (event.cdevice.which == g_players[0].instance_id ||
            event.cdevice.which == g_players[1].instance_id) {
            close_controller();
            refresh_player_devices();
        }
        break;
    default:
        break;
    }
}

void vblank_drain_events() {
    SDL_Event e;
    while (SDL_PollEvent(&e))
        vblank_handle_event(e);
}

void fps_readout_frame() {
    read_fps_switch();
    if (!s_fps_telemetry_enabled) return;
    const uint64_t now = s_counter();
    if (s_fps_last_time == 0) {
        s_fps_last_time = now;
        s_fps_last_frame = psx_frame_count();
        return;
    }
    const uint64_t freq = s_counter_freq ? s_counter_freq : host_perf_frequency();
    const double seconds = static_cast<double>(now - s_fps_last_time) / static_cast<double>(freq);
    if (seconds < 1.0) return;
    const double game = static_cast<double>(psx_frame_count() - s_fps_last_frame) / seconds;
    const double speed = game / kGuestHz;
    // With frame interpolation on the GL presenter the display runs at a rate of its own.
    const double display =
        g_frame_interpolation && present_backend().interpolates
            ? (g_frame_interpolation_fps > 0 ? g_frame_interpolation_fps : g_host_refresh_hz)
            : 0.0;
    if (!g_headless) {
        char title[96], status[96];
        if (display > 0) {
            std::snprintf(title, sizeof title, "Game %.0f fps %.2fx | Display %.0f fps", game,
                          speed, display);
            std::snprintf(status, sizeof status, "Game %.0f FPS  %.2fx | Display %.0f FPS", game,
                          speed, display);
        } else {
            std::snprintf(title, sizeof title, "Game %.0f fps %.2fx", game, speed);
            std::snprintf(status, sizeof status, "Game %.0f FPS  %.2fx", game, speed);
        }
        set_title_readout(title);
        host_osd_set_status(status);
    }
    std::fprintf(stderr, "[FPS] game: %.1f fps (%.2fx) | frames: %llu\n", game, speed,
                 static_cast<unsigned long long>(psx_frame_count()));
    s_fps_last_time = now;
    s_fps_last_frame = psx_frame_count();
}

void fps_readout_toggle() {
    read_fps_switch();
    s_fps_telemetry_enabled = !s_fps_telemetry_enabled;
    s_fps_last_time = 0;
    s_fps_last_frame = 0;
    if (!s_fps_telemetry_enabled) {
        host_osd_set_status(nullptr);
        set_title_readout(nullptr);
    }
    host_osd_push(s_fps_telemetry_enabled ? "FPS readout on" : "FPS readout off", 1500);
}

bool fps_readout_enabled() {
    read_fps_switch();
    return s_fps_telemetry_enabled == 1;
}

void fps_readout_set_clock(uint64_t (*counter)(), uint64_t frequency) {
    s_counter = counter ? counter : host_counter;
    s_counter_freq = counter ? frequency : 0;
}

void fps_readout_restart() {
    s_fps_last_time = 0;
    s_fps_last_frame = 0;
}

void fps_readout_reset() {
    s_fps_base_title.clear();
    s_fps_telemetry_enabled = -1;
    s_fps_last_time = 0;
    s_fps_last_frame = 0;
}
