#pragma once
/* Function-entry trace and game-start detection. */

#ifdef __cplusplus
extern "C" {
#endif

/* Nonzero once the game's own code has been entered. */
int fntrace_is_game_started(void);

#ifdef __cplusplus
}
#endif
