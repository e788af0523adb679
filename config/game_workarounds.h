#pragma once
/* The runtime's fixes and watches for single games: one row each, with the switch that turns it on
   or off, how that switch is read, and why the fix exists. The code of each fix stays beside the
   device it bends; it asks this table whether the fix is on. */
#ifdef __cplusplus
extern "C" {
#endif

typedef enum GameWorkaroundId {
    PSX_WORKAROUND_LOW_RAM_GUARD,
    PSX_WORKAROUND_CARD_EVENT_GUARD,
    PSX_WORKAROUND_CARD_UNSTICK,
    PSX_WORKAROUND_SIBLING_FLAP_SKIP,
    PSX_WORKAROUND_VBLANK_POLL,
    PSX_WORKAROUND_PAD_SYNC_RX,
    PSX_WORKAROUND_D44_WATCH,
    PSX_WORKAROUND_COUNT
} GameWorkaroundId;

typedef struct GameWorkaround {
    const char* name;
    const char* switch_name;
    const char* alias; /* an older switch read when switch_name is unset or empty, or null */
    const char* unset; /* what the fix does while its switch is unset */
    const char* where; /* the file that holds the fix */
    const char* reason;
} GameWorkaround;

const GameWorkaround* psx_game_workaround(GameWorkaroundId id);
/* True when the fix is on: its switch read through the cached switch reader by the flag
   switches' truth rule (config/env_switch.h), or `unset` when the switch is unset or empty. */
int psx_game_workaround_on(GameWorkaroundId id, int unset);

#ifdef __cplusplus
}
#endif
