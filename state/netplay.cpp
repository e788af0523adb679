#include "state/netplay.h"

#include "config/env_switch.h"
#include "input/sio.h"

#include <cstdlib>
#include <cstring>

namespace {

// Unset or empty leaves the field as it is.
const char* env_value(const char* name) {
    const char* v = psx_env_live(name);
    return v && *v ? v : nullptr;
}

void env_flag(const char* name, int32_t* field) {
    *field = psx_switch_truth(psx_env_live(name), *field);
}

void env_int(const char* name, int32_t* field) {
    if (const char* v = env_value(name)) *field = int32_t(std::strtol(v, nullptr, 10));
}

void env_text(const char* name, char* field, size_t size) {
    if (const char* v = env_value(name)) {
        std::strncpy(field, v, size - 1);
        field[size - 1] = 0;
    }
}

bool same(const char* a, const char* b) {
    return std::strcmp(a, b) == 0;
}

} // namespace

extern "C" {

void psx_netplay_config_defaults(PsxNetplayConfig* config) {
    if (!config) return;
    std::memset(config, 0, sizeof *config);
    config->slot_count = 2;
    config->input_player = -1;
    config->input_delay = 2;
    config->prediction = 4;
    config->session_id = 1;
    std::strcpy(config->bind, "0.0.0.0:7777");
}

void psx_netplay_apply_env(PsxNetplayConfig* config) {
    if (!config) return;
    env_flag("PSX_NETPLAY", &config->enabled);
    env_int("PSX_NET_SLOT", &config->local_slot);
    env_int("PSX_NET_SLOTS", &config->slot_count);
    env_int("PSX_NET_INPUT_PLAYER", &config->input_player);
    env_int("PSX_NET_DELAY", &config->input_delay);
    env_int("PSX_NET_PREDICTION", &config->prediction);
    env_flag("PSX_NET_FORCE_TURN", &config->force_turn);
    if (const char* v = env_value("PSX_NET_TRANSPORT")) {
        if (same(v, "ice") || same(v, "ICE")) config->transport = 1;
        if (same(v, "lan") || same(v, "LAN")) config->transport = 2;
    }
    if (const char* v = env_value("PSX_NET_MODE")) {
        if (same(v, "rollback") || same(v, "rb")) config->mode = 1;
        if (same(v, "delay") || same(v, "delay-sync")) config->mode = 0;
    }
    if (const char* v = env_value("PSX_NET_SESSION_ID"))
        config->session_id = uint32_t(std::strtoul(v, nullptr, 10));
    env_text("PSX_NET_BIND", config->bind, sizeof config->bind);
    env_text("PSX_NET_PEER", config->peer, sizeof config->peer);
}

void psx_netplay_normalize_pad(PsxNetplayPad* pad) {
    if (!pad) return;
    pad->taken = 1;
    for (uint8_t& stick : pad->sticks)
        if (!pad->analog || (stick >= 105 && stick <= 151)) stick = 128;
}

void psx_netplay_release_pads(void) {
    sio_netplay_canonicalize_session_pads(2);
}

int psx_netplay_diag_snapshot(char* text, uint32_t size, uint32_t* value1, uint32_t* value2) {
    psx_netplay_admit_wait_info(text, size, value1, value2);
    return 0;
}

void psx_netplay_admit_wait_info(char* text, uint32_t size, uint32_t* value1, uint32_t* value2) {
    if (text && size) {
        std::strncpy(text, "off", size - 1);
        text[size - 1] = 0;
    }
    if (value1) *value1 = 0;
    if (value2) *value2 = 0;
}

int psx_netplay_live_pad_buttons(uint16_t* buttons) {
    if (buttons) *buttons = 0xFFFF;
    return 0;
}

void psx_netplay_rb_cpu_for_present_digest(CPUState* destination, const CPUState* source) {
    if (!destination || !source) return;
    *destination = *source;
    destination->pc = 0;
}

const char* psx_lobby_default_url(void) {
    if (const char* v = env_value("PSX_NET_LOBBY_URL")) return v;
    return "wss://lobby.corvane.invalid:443/ws";
}

int psx_lobby_settle_session_bios(char* buffer, uint32_t size) {
    if (!buffer || size < 9) return -1;
    std::strcpy(buffer, "openbios");
    return 0;
}

uint32_t np_sched_wire_for_sim(uint32_t tick) {
    return tick;
}

int np_sched_on_remote_miss(int32_t, uint32_t, uint32_t, uint32_t, uint32_t, const char** reason) {
    if (reason) *reason = "stub";
    return 1;
}

int psx_netplay_start(const PsxNetplayConfig*) {
    return -1;
}

int psx_netplay_active(void) {
    return 0;
}
int psx_netplay_rb_active(void) {
    return 0;
}
int psx_netplay_rb_is_resimulating(void) {
    return 0;
}
int psx_netplay_is_resimulating(void) {
    return 0;
}
int psx_netplay_is_running(void) {
    return 0;
}
int psx_netplay_is_host(void) {
    return 0;
}
uint32_t psx_netplay_rb_sticky_bb_pc(void) {
    return 0;
}
void psx_netplay_on_rb_snap_loaded(void) {}
int psx_netplay_local_slot(void) {
    return -1;
}
uint32_t psx_netplay_sim_tick(void) {
    return 0;
}
void psx_netplay_shutdown(void) {}
uint32_t psx_netplay_rb_frontier_remaining(void) {
    return 0;
}
int psx_netplay_input_delay(void) {
    return 2;
}
const char* psx_netplay_transport_name(void) {
    return "none";
}
const char* psx_lobby_game_version(void) {
    return "0.1.0";
}

} // extern "C"
