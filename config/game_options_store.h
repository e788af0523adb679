#pragma once
// The persistent game options over process-wide state: armed once at start-up, consulted by
// generated game code through psx_game_option_store, written back by the exit handler.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Arms the first min(count, 32) options and reads the saved values from `path`. A null path or
// a count of 0 or less disarms. Null `mins`/`maxs` accept every 32-bit value; a null name is
// stored as "f"; a size other than 2 means 1.
void game_options_configure(const char* path, const uint32_t* addrs, const uint8_t* sizes,
                            const char* const* names, const int32_t* mins, const int32_t* maxs,
                            int count);

// Called by generated game code for the store that sets an option: returns the saved value for
// an armed option at `addr` (any segment), else `value` unchanged.
uint32_t psx_game_option_store(uint32_t addr, uint32_t value);

// Exit handler: writes every armed option's current guest value to the options file, unless
// no option was ever set and no file was loaded.
void game_options_save_now(void);

// JSON description of the state for the debug command "game_options". Writes at most
// `capacity` characters including the terminating NUL; returns the full length of the text, so
// a result at or above `capacity` means it was cut.
int game_options_debug_json(char* out, int capacity);

// The machine's byte reader, installed at start-up. Until it is, options read as 0 and the exit
// handler leaves the options file as it is.
void game_options_install_guest_bus(uint32_t (*read_byte)(uint32_t address));
// Where the options read guest bytes in place of the guest bus; null restores the guest bus.
// For tests and tools.
void game_options_set_guest_reader(uint32_t (*read_byte)(uint32_t address));

#ifdef __cplusplus
}
#endif
