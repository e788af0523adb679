// The layer table's rows and the entries that stand until a layer installs its own.
#include "core/layer_hooks.h"

namespace {

void no_poll(CPUState*, uint32_t) {}
int nothing_on() {
    return 0;
}
uint32_t no_tick_count() {
    return 0;
}
int no_recovery(CPUState*, uint32_t*) {
    return 0;
}
void no_start(CPUState*) {}
int no_mash(uint16_t*) {
    return 0;
}
void no_pad_note(int32_t, uint16_t, const uint8_t*, bool) {}
void no_plan(uint32_t) {}
void no_text(CPUState*, uint32_t) {}
void no_tick() {}
void no_upload(int, int, int, int) {}
void no_range(uint32_t, uint32_t) {}
void no_epoch(uint64_t) {}
void no_dma(uint32_t, uint32_t, const uint8_t*) {}
int no_candidate(uint32_t) {
    return 0;
}
int not_native(CPUState*, uint32_t) {
    return 0;
}
void no_snap(OverlayRegsSnapshot* out, const CPUState*) {
    *out = OverlayRegsSnapshot{};
}
void no_fp_log(uint32_t, const OverlayRegsSnapshot*, CPUState*, int) {}
uint32_t no_overlay_load() {
    return 0;
}
CPUState* no_cpu() {
    return nullptr;
}
void no_report(const char*) {}

constexpr PsxStateHooks kQuietState = {
    .check_point_poll = no_poll,
    .rollback_on = nothing_on,
    .recover_null_pc = no_recovery,
    .game_started = no_start,
    .netplay_on = nothing_on,
    .netplay_resimulating = nothing_on,
    .netplay_cd_bisect = nothing_on,
    .netplay_sim_tick = no_tick_count,
    .pad_mash_override = no_mash,
    .note_pad = no_pad_note,
};
constexpr PsxModHooks kQuietMods = {
    .plan_on_dispatch = no_plan,
    .text_on_dispatch = no_text,
    .on_vblank = no_tick,
    .vram_upload = no_upload,
};
constexpr PsxInputHooks kQuietInput = {
    .vblank_pump = no_tick,
};
constexpr PsxOverlayHooks kQuietOverlay = {
    .note_code_write = no_tick,
    .active_write_check = no_range,
    .resync_after_restore = no_tick,
    .escape_fixup = no_epoch,
    .scheduler_escape_fixup = no_tick,
    .thread_switch_bail = nothing_on,
    .before_dma = no_range,
    .on_dma = no_dma,
    .is_candidate = no_candidate,
    .dispatch = not_native,
    .call_native = not_native,
    .fp_enabled = nothing_on,
    .regs_snap = no_snap,
    .fp_log = no_fp_log,
    .ds_read = no_range,
    .ds_write = no_range,
    .ds_dma_write = no_tick,
    .ds_thread_switch = no_tick,
    .load_in_progress = no_overlay_load,
};
constexpr PsxDebugHooks kQuietDebug = {
    .poll = no_tick,
    .wait_if_paused = no_tick,
    .cpu = no_cpu,
    .last_run_report = no_report,
};

} // namespace

extern "C" {

PsxLayerHooks g_layer_hooks = {kQuietState, kQuietMods, kQuietInput, kQuietOverlay, kQuietDebug};

void psx_state_hooks_install(const PsxStateHooks* hooks) {
    g_layer_hooks.state = hooks ? *hooks : kQuietState;
}

void psx_mod_hooks_install(const PsxModHooks* hooks) {
    g_layer_hooks.mods = hooks ? *hooks : kQuietMods;
}

void psx_input_hooks_install(const PsxInputHooks* hooks) {
    g_layer_hooks.input = hooks ? *hooks : kQuietInput;
}

void psx_overlay_hooks_install(const PsxOverlayHooks* hooks) {
    g_layer_hooks.overlay = hooks ? *hooks : kQuietOverlay;
}

void psx_debug_hooks_install(const PsxDebugHooks* hooks) {
    g_layer_hooks.debug = hooks ? *hooks : kQuietDebug;
}

} // extern "C"
