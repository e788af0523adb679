// Diagnostics of the Start button for comparing offline and online runs: switches read once,
// and two loggers that print only while their switch is on.
#include "config/env_switch.h"
#include "state/boot_state.h"
#include "state/netplay.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Switch {
    const char* variable;
    const char* banner;
    bool told = false;
    // Through the cached switches (read once per process, reset only by tests).
    bool on() {
        const bool set = psx_env_flag(variable);
        if (set && !told && banner) {
            told = true;
            std::fputs(banner, stderr);
            std::fflush(stderr);
        }
        return set;
    }
};

Switch s_bisect{"PSX_START_BISECT",
                "corvane: start-bisect ON (PSX_START_BISECT=1 — every SDL/cap/stage/sio Start "
                "sample; hold Start 1s offline + online; compare streams)\n"};
Switch s_no_gc{"PSX_START_BISECT_NO_GC_UPDATE_IN_ADMIT",
               "corvane: start-bisect NO GameControllerUpdate in admit spin\n"};
Switch s_no_tiphold{"PSX_START_BISECT_NO_TIPHOLD_CAPTURE",
                    "corvane: start-bisect NO TipHold capture refresh\n"};
Switch s_no_catchup{"PSX_START_BISECT_NO_CATCHUP", "corvane: start-bisect NO catch-up budget\n"};
Switch s_no_replay{"PSX_START_BISECT_NO_REPLAY_PRODUCE",
                   "corvane: start-bisect NO Replay tip produce\n"};
Switch s_spin{"PSX_START_BISECT_SPIN", nullptr};
Switch s_consumer{"PSX_START_CONSUMER",
                  "corvane: start-consumer ON (PSX_START_CONSUMER=1 — per-sim Start bit at SIO "
                  "apply; hold Start offline + online; compare game-visible timelines)\n"};

uint32_t s_bisect_lines = 0;
uint32_t s_consumer_frame = 0;
uint32_t s_consumer_lines = 0;
struct SlotNote {
    bool seen;
    uint32_t sim;
    bool start;
};
SlotNote s_slots[2];

const char* sample(int v) {
    return v < 0 ? "na" : v ? "1" : "0";
}

uint32_t wall_ms() {
    return uint32_t(boot_state_mono_ms());
}

} // namespace

extern "C" {

int psx_start_bisect_enabled(void) {
    return s_bisect.on();
}
int psx_start_bisect_no_gc_update_in_admit(void) {
    return s_no_gc.on();
}
int psx_start_bisect_no_tiphold_capture(void) {
    return s_no_tiphold.on();
}
int psx_start_bisect_no_catchup(void) {
    return s_no_catchup.on();
}
int psx_start_bisect_no_replay_produce(void) {
    return s_no_replay.on();
}
int psx_start_bisect_spin_log(void) {
    return s_spin.on();
}
int psx_start_consumer_enabled(void) {
    return s_consumer.on();
}

void psx_start_bisect_log(const char* path, uint32_t sim_frame, int sdl, int cap, int deb, int sio,
                          int latch, int tip_hold, int resim) {
    if (!s_bisect.on()) return;
    std::fprintf(stderr,
                 "corvane: start-bisect n=%u mode=%s path=%s wall_ms=%u sim=%u sdl=%s cap=%s "
                 "deb=%s sio=%s latch=%d tip_hold=%d resim=%d\n",
                 ++s_bisect_lines, "offline", path ? path : "?", wall_ms(), sim_frame, sample(sdl),
                 sample(cap), sample(deb), sample(sio), latch != 0, tip_hold != 0, resim != 0);
    std::fflush(stderr);
}

uint32_t psx_start_consumer_offline_frame(void) {
    return s_consumer.on() ? ++s_consumer_frame : 0;
}

void psx_start_consumer_note(int32_t slot, uint32_t sim_frame, uint16_t buttons) {
    if (!s_consumer.on() || slot < 0 || slot > 1) return;
    SlotNote& note = s_slots[slot];
    const bool start = (buttons & 0x0008) == 0;
    const char* edge = "-";
    if (note.seen && note.start != start)
        edge = start ? "↓" : "↑";
    else if (note.seen && note.sim == sim_frame)
        return;
    std::fprintf(stderr,
                 "corvane: start-consumer n=%u mode=%s sim=%u slot=%d start=%d edge=%s "
                 "buttons=%04x wall_ms=%u resim=%d\n",
                 ++s_consumer_lines, "offline", sim_frame, slot, start ? 1 : 0, edge,
                 unsigned(buttons), wall_ms(), 0);
    note = SlotNote{true, sim_frame, start};
}

} // extern "C"
