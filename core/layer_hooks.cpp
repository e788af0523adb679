// The layer table's rows and the entries that stand until a layer installs its own.
#include "core/layer_hooks.h"

namespace {

void no_poll(CPUState*, uint32_t) {}
int nothing_on() {
    return 0;
}
int no_recovery(CPUState*, uint32_t*) {
    return 0;
}
void no_start(CPUState*) {}
void no_plan(uint32_t) {}
void no_text(CPUState*, uint32_t) {}
void no_tick() {}
void no_upload(int, int, int, int) {}

constexpr PsxStateHooks kQuietState = {
    .check_point_poll = no_poll,
    .rollback_on = nothing_on,
    .recover_null_pc = no_recovery,
    .game_started = no_start,
    .netplay_on = nothing_on,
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

} // namespace

extern "C" {

PsxLayerHooks g_layer_hooks = {kQuietState, kQuietMods, kQuietInput};

void psx_state_hooks_install(const PsxStateHooks* hooks) {
    g_layer_hooks.state = hooks ? *hooks : kQuietState;
}

void psx_mod_hooks_install(const PsxModHooks* hooks) {
    g_layer_hooks.mods = hooks ? *hooks : kQuietMods;
}

void psx_input_hooks_install(const PsxInputHooks* hooks) {
    g_layer_hooks.input = hooks ? *hooks : kQuietInput;
}

} // extern "C"
