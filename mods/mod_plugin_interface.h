#pragma once
/* The C interface of trusted plugins: code compiled into the program registers itself here
 * under a plugin id, and a mod package switches it on by naming that id. */
#include "core/cpu/cpu_state.h"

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

/* 1 once the game has first jumped to its entry point. */
int psx_mod_game_started(void);
/* The effective value of an option of the active plan's package feature, as text. 1 when it is
 * not empty and fits with its terminating zero; otherwise 0 and an empty text. */
int psx_mod_option_value(const char* package_id, const char* feature_id, const char* option_id,
                         char* out, uint32_t size);
/* The path of a resource of the feature whose plugin is running; 0 outside a plugin callback,
 * for an unknown resource and for a path that does not fit. */
int psx_mod_current_resource_path(const char* resource_id, char* out, uint32_t size);
/* Guest memory through the bus. Plain writes leave the code cache alone; a code word marks its
 * four bytes as changed code. */
uint8_t psx_mod_read_byte(uint32_t address);
uint16_t psx_mod_read_half(uint32_t address);
uint32_t psx_mod_read_word(uint32_t address);
void psx_mod_write_byte(uint32_t address, uint8_t value);
void psx_mod_write_half(uint32_t address, uint16_t value);
void psx_mod_write_word(uint32_t address, uint32_t value);
void psx_mod_write_code_word(uint32_t address, uint32_t value);
/* Guest address of a zeroed block in the mod memory regions, or 0. */
uint32_t psx_mod_alloc_guest_memory(uint32_t length, uint32_t alignment);
uint32_t psx_mod_alloc_gpu_dma_memory(uint32_t length, uint32_t alignment);
/* The widescreen margin in pixels per side. */
int psx_mod_widescreen_x_margin(void);

#ifdef __cplusplus
}
#endif
