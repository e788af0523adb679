#include "core/fntrace.h"

// Game-start detection does not exist yet: the game never counts as started.
extern "C" int fntrace_is_game_started(void) {
    return 0;
}
