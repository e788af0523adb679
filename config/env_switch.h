#pragma once
/* PSX_ switches: each read once at first use and cached. Every switch has a row in
   config/switch_list.h (type, default, scope, description); `corvane --help-switches` prints it.
   The values come from a store of layers: the environment, the game's and the player's TOML files
   and the debug server fill it (config/switch_store.h checks what they give against the table),
   and these readers take the first layer that holds the switch, in the order debug server,
   environment, game file, player file. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The switch's text, or null when unset. The value first read stays for the whole run (and the
   pointer valid for the process): a layer changed later does not change it. */
const char* psx_env_str(const char* name);
/* The one truth rule of every flag switch. Unset or empty text keeps `unset`; text beginning
   with '0', or "off", "no" or "false" in any case, is off; any other text is on ("1", "10",
   "yes", "on"). A TOML true or false reaches the readers as "1" or "0". */
int psx_switch_truth(const char* text, int unset);
/* A flag switch by that rule, read once and cached (psx_env_str); unset it is off. */
int psx_env_flag(const char* name);
/* The same with the switch's default while unset. */
int psx_env_flag_or(const char* name, int unset);
/* The same read at each use (psx_env_live). */
int psx_env_live_flag_or(const char* name, int unset);
/* Integer value (decimal, or hex with 0x); `fallback` when unset or not a number. */
long long psx_env_int(const char* name, long long fallback);

/* The switch's text as the layers hold it now, never cached (the environment read again): for
   switches read at each use, so a change between two uses takes effect. */
const char* psx_env_live(const char* name);

/* Where a switch's value comes from, lowest precedence first. */
typedef enum PsxSwitchLayer {
    PSX_SWITCH_DEFAULT = 0, /* no layer holds it */
    PSX_SWITCH_USER_FILE,
    PSX_SWITCH_GAME_FILE,
    PSX_SWITCH_ENVIRONMENT,
    PSX_SWITCH_DEBUG_SERVER,
    PSX_SWITCH_LAYER_COUNT
} PsxSwitchLayer;

/* Sets the switch's text in one of the file or debug-server layers (a null value clears it).
   The environment layer is the process environment itself and is not set here. Returns whether
   the program had read the switch before the change. */
int psx_switch_layer_set(const char* name, PsxSwitchLayer layer, const char* value);

typedef struct PsxSwitchState {
    const char* value;    /* the text psx_env_live would give now, or null */
    PsxSwitchLayer layer; /* where it comes from */
    int read;             /* the program has read the switch in this run */
} PsxSwitchState;
/* The switch as the store holds it now; looking does not count as a read. */
PsxSwitchState psx_switch_state(const char* name);

/* Forgets every cached value and every file and debug-server layer, so the next read sees the
   environment alone again (tests only). */
void psx_env_reset_cache(void);

#ifdef __cplusplus
}
#endif
