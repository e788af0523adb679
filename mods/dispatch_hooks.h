#pragma once
/* What the mod runtime and the text translator see of every dispatch. */
#include "core/cpu_state.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Acts only when a mod hook is armed for the address (compared physically). */
void mod_runtime_on_dispatch(uint32_t target);
/* Returns at once unless translation is active. */
void text_xlate_on_dispatch(CPUState* cpu, uint32_t target);

#ifdef __cplusplus
}
#endif
