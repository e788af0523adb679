#include "mods/dispatch_hooks.h"

// No translation can be active yet.
extern "C" void text_xlate_on_dispatch(CPUState*, uint32_t) {}
