#pragma once
/* What the mod runtime and the text translator see of every dispatch. */
#include "core/cpu/cpu_state.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Acts only when a mod hook is armed for the address (compared physically). */
void mod_runtime_on_dispatch(uint32_t target);
/* Returns at once unless translation is active. */
void text_xlate_on_dispatch(CPUState* cpu, uint32_t target);

/* Puts these and the hooks of mods/mod_runtime_hooks.h in the machine's layer table
   (core/layer_hooks.h); a boot plan's start and the translator's start and table loads call it
   first, so no dispatch, vertical blank or upload they should see is missed. */
void mod_layer_hooks_install(void);

#ifdef __cplusplus
}
#endif
