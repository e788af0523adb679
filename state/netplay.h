#pragma once
/* Netplay entry points (empty in this build). */
#include <stdint.h>

#ifdef __cplusplus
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

/* Zeroes the record and sets its defaults; null does nothing. */
void psx_netplay_config_defaults(PsxNetplayConfig* config);
/* Lays the PSX_NET environment over the record; null does nothing. */
void psx_netplay_apply_env(PsxNetplayConfig* config);

/* 1 while a netplay session runs; never in this build. */
int psx_netplay_active(void);

#ifdef __cplusplus
}
#endif
