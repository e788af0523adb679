#pragma once
/* The runtime's fixes for single games: one row each, with the switch that turns it on or off,
   how that switch is read, and why the fix exists. The code of each fix stays beside the device
   it bends; it asks this table whether the fix is on. */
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
    PSX_WORKAROUND_COUNT
} GameWorkaroundId;

/* How a fix's switch is read once it is set (unset, the caller's default stands). */
typedef enum GameWorkaroundRule {
    PSX_WORKAROUND_ON_UNLESS_ZERO, /* anything but "0" turns it on */
    PSX_WORKAROUND_ONLY_ONE,       /* exactly "1" turns it on */
    PSX_WORKAROUND_FIRST_IS_ONE,   /* a first character '1' turns it on */
    PSX_WORKAROUND_NOT_ZERO,       /* not empty and not starting '0'; empty counts as unset */
} GameWorkaroundRule;

typedef struct GameWorkaround {
    const char* name;
    const char* switch_name;
    const char* alias; /* an older switch read when switch_name is unset or empty, or null */
    GameWorkaroundRule rule;
    const char* unset; /* what the fix does while its switch is unset */
    const char* where; /* the file that holds the fix */
    const char* reason;
} GameWorkaround;

const GameWorkaround* psx_game_workaround(GameWorkaroundId id);
/* True when the fix is on: its switch read through the cached switch reader by the row's rule,
   or `unset` when the switch is not set. */
int psx_game_workaround_on(GameWorkaroundId id, int unset);

#ifdef __cplusplus
}
#endif
