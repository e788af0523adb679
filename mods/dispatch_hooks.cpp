#include "mods/dispatch_hooks.h"

// No mod hook can be armed and no translation can be active yet.
extern "C" void mod_runtime_on_dispatch(uint32_t) {}
extern "C" void text_xlate_on_dispatch(CPUState*, uint32_t) {}
