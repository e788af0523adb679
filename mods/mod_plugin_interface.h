#pragma once
/* The C interface of trusted plugins: code compiled into the program registers itself here
 * under a plugin id, and a mod package switches it on by naming that id. */
#include "core/cpu_state.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*PsxModPluginCallback)(void);
typedef void (*PsxModFunctionEntryCallback)(const CPUState* cpu, uint32_t address);

/* 1 when registered; 0 for a null or invalid id, a null callback, or an id that already holds
 * a callback of that kind (the first one stays). */
int psx_mod_register_activation_plugin(const char* id, PsxModPluginCallback callback);
int psx_mod_register_vblank_plugin(const char* id, PsxModPluginCallback callback);
/* 0 for an empty name, a null callback, address 0, or a name already registered at that
 * address. */
int psx_mod_register_function_entry_plugin(const char* name, uint32_t address,
                                           PsxModFunctionEntryCallback callback);
/* Calls, in registration order, every function-entry callback of the address. */
void psx_mod_function_entry(const CPUState* cpu, uint32_t address);

#ifdef __cplusplus
}
#endif
