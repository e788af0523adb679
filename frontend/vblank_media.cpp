#include "frontend/vblank_media.h"

#include "core/bios_hle.h"
#include "core/fntrace.h"
#include "core/memory.h"
#include "debug/diagnostic_rings.h"
#include "frontend/frontend_state.h"
#include "input/sio.h"
#include "media/cdrom.h"
#include "media/mdec.h"
#include "platform/host_clock.h"

#include <SDL.h>

#include <algorithm>

namespace {

uint32_t sdl_ms() {
    return host_ticks_ms();
}

const VblankMediaQueries kMachine = {
    fntrace_is_game_started,
    cdrom_load_in_progress,
    cdrom_savestate_cd_wait_active,
    cdrom_data_read_active,
    psx_bios_hle_boot_turbo_active,
    mdec_get_decode_count,
    cdrom_xa_stream_active,
    psx_read_byte,
    psx_write_half,
    sio_set_pad_state_slot,
    sdl_ms,
};
VblankMediaQueries s_q = kMachine;

// Fast loading.
int load_run = 0;
int release_run = 0;
int s_prev_read = 0, s_prev_loading = 0, s_prev_turbo = 0; // an idle machine before the first

// Movie skip.
uint32_t s_fmv_skip_last_mdec = 0;
int s_fmv_skip_hold = 0;

constexpr int kMovieHold = 4;

} // namespace

extern "C" {

uint64_t g_turbo_loads_frames = 0;

void vblank_media_set_queries(const VblankMediaQueries* queries) {
    s_q = queries ? *queries : kMachine;
}

int vblank_load_detect(uint64_t frame, int off) {
    const int loading =
        s_q.game_started() && (s_q.load_in_progress() || s_q.cd_wait_active()) ? 1 : 0;
    int fast = 0;
    if (!g_turbo_loads_enabled || off) {
        load_run = 0;
        release_run = 0;
    } else if (loading) {
        // Engages on the fourth consecutive loading frame, and then lingers.
        const int before = load_run;
        load_run = std::min(load_run + 1, static_cast<int>(TURBO_LOAD_RUN_CAP));
        if (before >= 3 || release_run > 0) {
            fast = 1;
            release_run = g_turbo_load_release_frames;
        }
    } else {
        load_run = 0;
        if (release_run > 0) {
            --release_run;
            fast = 1;
        }
    }
    const int turbo = fast || s_q.boot_turbo_active() ? 1 : 0;
    const int read = s_q.data_read_active() ? 1 : 0;
    if (read != s_prev_read || loading != s_prev_loading || turbo != s_prev_turbo) {
        load_transition_commit(frame, s_q.now_ms(), static_cast<uint32_t>(load_run), read, loading,
                               turbo);
        s_prev_read = read;
        s_prev_loading = loading;
        s_prev_turbo = turbo;
    }
    return turbo;
}

int vblank_movie_skip(int off) {
    if (!g_auto_skip_fmv || off) return 0;
    const uint32_t count = s_q.mdec_decode_count();
    const bool changed = count != s_fmv_skip_last_mdec;
    s_fmv_skip_last_mdec = count;
    const bool xa = s_q.xa_stream_active() != 0;
    if (changed && (xa || g_fmv_skip_no_xa)) {
        s_fmv_skip_hold =
            g_fmv_skip_no_xa && !xa ? static_cast<int>(g_fmv_skip_no_xa_hold) : kMovieHold;
    } else if (s_fmv_skip_hold > 0) {
        --s_fmv_skip_hold;
    }
    const bool playing = s_fmv_skip_hold > 0 && (xa || g_fmv_skip_no_xa);
    if (!playing) return 0;
    if (g_fmv_skip_total_table) {
        // The game ends the movie once its table entry says it has run its length.
        const uint32_t movie = s_q.read_byte(g_fmv_skip_movie_id) & 0xFF;
        s_q.write_half(g_fmv_skip_total_table + 2 * movie, g_fmv_skip_end_total & 0xFFFF);
    } else {
        s_q.set_pad_word(0, 0xFFF7); // Start held on pad 1
    }
    return 1;
}

void vblank_media_reset(void) {
    load_run = release_run = 0;
    s_prev_read = s_prev_loading = s_prev_turbo = 0;
    s_fmv_skip_last_mdec = 0;
    s_fmv_skip_hold = 0;
    g_turbo_loads_frames = 0;
}

} // extern "C"
