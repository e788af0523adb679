#include "state/state_polls.h"

#include "core/layer_hooks.h"
#include "state/boot_state.h"
#include "state/netplay_offline.h"
#include "state/selfcheck_pads.h"

namespace {

// In the order the check point has always served them: a user's savestate first, rewind last.
void check_point_poll(CPUState* cpu, uint32_t pc) {
    savestate_poll(cpu, pc);
    psx_netplay_poll_snap(cpu, pc);
    psx_selfcheck_poll(cpu, pc);
    psx_rewind_poll(cpu, pc);
}

int rollback_on() {
    return psx_selfcheck_enabled() || psx_netplay_active();
}

} // namespace

extern "C" {

void psx_netplay_poll_snap(CPUState*, uint32_t) {}
int psx_netplay_rb_recover_null_pc(CPUState*, uint32_t*) {
    return 0;
}

void state_layer_hooks_install(void) {
    static constexpr PsxStateHooks kState = {
        .check_point_poll = check_point_poll,
        .rollback_on = rollback_on,
        .recover_null_pc = psx_netplay_rb_recover_null_pc,
        .game_started = boot_state_trigger_capture,
        .netplay_on = psx_netplay_active,
        .netplay_resimulating = psx_netplay_is_resimulating,
        .netplay_cd_bisect = psx_netplay_cd_bisect_active,
        .netplay_sim_tick = psx_netplay_sim_tick,
        .pad_mash_override = psx_selfcheck_mash_override,
        .note_pad = psx_selfcheck_note_pad,
    };
    psx_state_hooks_install(&kState);
}

} // extern "C"
