#pragma once
/* The netplay callback table a netplay-capable host hands the launcher. Slots are
 * pointer-sized and numbered from 0 (the user data) in table order; any function may be null.
 * This system's host gives none, so the launcher only reads the few slots its start-up asks. */
#include "setup/launcher_c_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One lobby of the server list, or the target of a direct join. A LAN or direct lobby's id is
 * "lan:" followed by host:port. */
typedef struct RecompLauncherCNetplayLobby {
    char id[40];
    char name[64];
    char game[96];
    int players;
    int max_players;
    int locked;
    int latency_ms; /* negative: unknown */
    int link_type;  /* 1: two linked consoles */
} RecompLauncherCNetplayLobby;

typedef struct RecompLauncherCNetplayMember {
    int seat; /* 0-based */
    char name[64];
    int mods_ready;
    int is_host;
    int latency_ms; /* negative: unknown */
    int is_self;
    int bios_known;
    int has_scph_dump;
    int uses_openbios;
} RecompLauncherCNetplayMember;

/* One mod of the lobby's plan as the host announced it. */
typedef struct RecompLauncherCNetplayPlanEntry {
    char lead[96];
    char detail[32];
    char name[64];
    int installed;
    char status[96];
    int builtin;
    int spare;
} RecompLauncherCNetplayPlanEntry;

typedef struct RecompLauncherCNetplayHostAddress {
    char address[64];
    char label[64];
} RecompLauncherCNetplayHostAddress;

struct RecompLauncherCNetplayCallbacks {
    void* user;                                                                /* 0 */
    const char* (*lobby_url_get)(void* user);                                  /* 1 */
    void (*lobby_url_set)(void* user, const char* url);                        /* 2 */
    void (*server_connect)(void* user);                                        /* 3 */
    int (*server_connected)(void* user);                                       /* 4 */
    void (*room_poll)(void* user);                                             /* 5 */
    void (*set_player_name)(void* user, const char* name);                     /* 6 */
    const char* (*default_player_name)(void* user);                            /* 7 */
    void (*refresh_lobbies)(void* user);                                       /* 8 */
    int (*lobby_count)(void* user);                                            /* 9 */
    int (*lobby_get)(void* user, int index, RecompLauncherCNetplayLobby* out); /* 10 */
    int (*local_address)(void* user, char* buffer, int size);                  /* 11 */
    int (*public_address)(void* user, char* buffer, int size);                 /* 12 */
    int (*create_lobby)(void* user, const char* name, const char* endpoint, const char* password,
                        const RecompLauncherCSettings* settings, int lan_only,
                        int max_players); /* 13 */
    int (*join)(void* user, const RecompLauncherCNetplayLobby* lobby, const char* password,
                const char* bind_address);                                                  /* 14 */
    void (*leave)(void* user);                                                              /* 15 */
    int (*in_room)(void* user);                                                             /* 16 */
    int (*is_host)(void* user);                                                             /* 17 */
    int (*member_count)(void* user);                                                        /* 18 */
    int (*member_get)(void* user, int index, RecompLauncherCNetplayMember* out);            /* 19 */
    void (*move_member)(void* user, int from_seat, int to_seat);                            /* 20 */
    void* unused_21;                                                                        /* 21 */
    void* unused_22;                                                                        /* 22 */
    void (*set_local_mods_ready)(void* user, int ready);                                    /* 23 */
    int (*start_match)(void* user, const RecompLauncherCSettings* settings);                /* 24 */
    int (*launch_pending)(void* user);                                                      /* 25 */
    void (*launch_taken)(void* user);                                                       /* 26 */
    int (*launch_request_get)(void* user, void* request180);                                /* 27 */
    int (*host_address_get)(void* user, int index, RecompLauncherCNetplayHostAddress* out); /* 28 */
    void (*kick)(void* user, int seat);                                                     /* 29 */
    const char* (*last_error_code)(void* user);                                             /* 30 */
    void (*clear_error)(void* user);                                                        /* 31 */
    int (*input_delay_get)(void* user);                                                     /* 32 */
    void (*input_delay_set)(void* user, int frames);                                        /* 33 */
    int (*lobby_settings_flag)(void* user);                                                 /* 34 */
    void* unused_35;                                                                        /* 35 */
    int (*seat_count)(void* user);                                                          /* 36 */
    int (*relay_forced)(void* user);                                                        /* 37 */
    void* unused_38;                                                                        /* 38 */
    int (*rollback_enabled_get)(void* user);                                                /* 39 */
    void (*rollback_enabled_set)(void* user, int enabled);                                  /* 40 */
    int (*input_prediction_get)(void* user);                                                /* 41 */
    void (*input_prediction_set)(void* user, int frames);                                   /* 42 */
    int (*multitap_analog_get)(void* user);                                                 /* 43 */
    void (*multitap_analog_set)(void* user, int enabled);                                   /* 44 */
    int (*server_connecting)(void* user);                                                   /* 45 */
    void* unused_46;                                                                        /* 46 */
    void* unused_47;                                                                        /* 47 */
    void* unused_48;                                                                        /* 48 */
    void* unused_49;                                                                        /* 49 */
    void (*download_cancel)(void* user);                                                    /* 50 */
    int (*download_progress)(void* user);                                                   /* 51 */
    int (*transfer_error)(void* user, char* buffer, int size);                              /* 52 */
    int (*linked_consoles)(void* user);                                                     /* 53 */
    int (*room_kind)(void* user);                                                           /* 54 */
    void (*set_room_kind)(void* user, int kind);                                            /* 55 */
    void (*plan_changed)(void* user);                                                       /* 56 */
    int (*lobby_mod_count)(void* user);                                                     /* 57 */
    int (*plan_entry_get)(void* user, int index, RecompLauncherCNetplayPlanEntry* out);     /* 58 */
    int (*missing_mod_count)(void* user);                                                   /* 59 */
    int (*download_start)(void* user);                                                      /* 60 */
    int (*request_seat)(void* user, int seat);                                              /* 61 */
    int (*request_swap)(void* user, int seat);                                              /* 62 */
    int (*incoming_swap)(void* user, char* name, int size, int* seat);                      /* 63 */
    void (*answer_swap)(void* user, int accept);                                            /* 64 */
    int (*swap_state)(void* user);                                                          /* 65 */
    void (*swap_ack)(void* user);                                                           /* 66 */
};

#ifdef __cplusplus
}
#endif
