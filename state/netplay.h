#pragma once
/* Netplay and lobby entry points. No transport is built in: every entry point answers as for a
 * machine that plays offline; the configuration record, pad normalisation and the Start-button
 * diagnostics do real work. */
#include "core/cpu/cpu_state.h"

#include <stdint.h>

/* 1 when a transport is built in. Without one no session ever runs, and the host's per-frame
 * path leaves its netplay branches out when compiling. */
#define PSX_NETPLAY_TRANSPORT 0

#ifdef __cplusplus
constexpr bool kNetplayTransport = PSX_NETPLAY_TRANSPORT != 0;

extern "C" {
#endif

/* The netplay settings of a session: defaults, then the PSX_NET environment, then the
 * command line. */
typedef struct PsxNetplayConfig {
    int32_t enabled;
    int32_t local_slot;
    int32_t slot_count;
    uint32_t input_mask;
    int32_t input_player;
    int32_t input_delay;
    int32_t prediction;
    int32_t force_turn;
    int32_t transport; /* 0 default, 1 ICE, 2 LAN */
    int32_t mode;      /* 1 rollback, 0 delay */
    uint32_t session_id;
    char bind[64];
    char peer[64];
} PsxNetplayConfig;

/* One pad as a session exchanges it: buttons active low, sticks LX LY RX RY. */
typedef struct PsxNetplayPad {
    uint16_t buttons;
    uint8_t sticks[4];
    uint8_t analog;
    uint8_t taken;
} PsxNetplayPad;

/* Zeroes the record and sets its defaults; null does nothing. */
void psx_netplay_config_defaults(PsxNetplayConfig* config);
/* Lays the PSX_NET environment over the record (unset or empty variables leave their field);
 * null does nothing. */
void psx_netplay_apply_env(PsxNetplayConfig* config);

/* Marks the pad taken, centres stick bytes 105..151, and every stick of a digital pad. */
void psx_netplay_normalize_pad(PsxNetplayPad* pad);
/* Both pads back to the canonical state of a session. */
void psx_netplay_release_pads(void);
/* "off" into the text (when it has room), the given outputs zeroed; returns 0. */
int psx_netplay_diag_snapshot(char* text, uint32_t size, uint32_t* value1, uint32_t* value2);
void psx_netplay_admit_wait_info(char* text, uint32_t size, uint32_t* value1, uint32_t* value2);
/* 0; *buttons = 0xFFFF (nothing pressed). */
int psx_netplay_live_pad_buttons(uint16_t* buttons);
/* The CPU as digested for presentation checks: a whole copy with pc 0. */
void psx_netplay_rb_cpu_for_present_digest(CPUState* destination, const CPUState* source);
/* PSX_NET_LOBBY_URL when set, else the deployment's lobby endpoint. */
const char* psx_lobby_default_url(void);
/* -1 for a null buffer or one below 9 bytes; else "openbios" and 0. */
int psx_lobby_settle_session_bios(char* buffer, uint32_t size);
uint32_t np_sched_wire_for_sim(uint32_t tick);
int np_sched_on_remote_miss(int32_t slot, uint32_t tick, uint32_t frontier, uint32_t lead,
                            uint32_t flags, const char** reason);

/* Start-button diagnostics, each switched on by its variable being exactly "1". */
int psx_start_bisect_enabled(void);
int psx_start_bisect_no_gc_update_in_admit(void);
int psx_start_bisect_no_tiphold_capture(void);
int psx_start_bisect_no_catchup(void);
int psx_start_bisect_no_replay_produce(void);
int psx_start_bisect_spin_log(void);
int psx_start_consumer_enabled(void);
void psx_start_bisect_log(const char* path, uint32_t sim_frame, int sdl, int cap, int deb, int sio,
                          int latch, int tip_hold, int resim);
uint32_t psx_start_consumer_offline_frame(void);
void psx_start_consumer_note(int32_t slot, uint32_t sim_frame, uint16_t buttons);

/* Starts a session with the record; 0 on success. This build has no transport: always -1. */
int psx_netplay_start(const PsxNetplayConfig* config);
/* 1 while a netplay session runs; never in this build. */
int psx_netplay_active(void);
int psx_netplay_rb_active(void);
int psx_netplay_rb_is_resimulating(void);
int psx_netplay_is_resimulating(void);
int psx_netplay_is_running(void);
int psx_netplay_local_slot(void);
/* The session's simulation tick; 0 without a session. */
uint32_t psx_netplay_sim_tick(void);
/* Ends the session and releases the transport; nothing without one. */
void psx_netplay_shutdown(void);
/* Frames left to re-simulate before the rollback frontier; 0 without a session. */
uint32_t psx_netplay_rb_frontier_remaining(void);
/* Whether this peer hosts the session; 0 offline. */
int psx_netplay_is_host(void);
/* The rollback engine's last safe basic-block address; 0 without one. */
uint32_t psx_netplay_rb_sticky_bb_pc(void);
/* The transport's part after a rollback snapshot load; nothing offline. */
void psx_netplay_on_rb_snap_loaded(void);
int psx_netplay_input_delay(void);
const char* psx_netplay_transport_name(void);
const char* psx_lobby_game_version(void);

#ifdef __cplusplus
}
#endif
