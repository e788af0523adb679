#pragma once
// Savestates for the session about to run: the slot store, and the slot PSX_LOAD_SLOT names.
#include "frontend/startup_sequence.h"

// The identity slot files carry: the project's entry address, or for a session of the BIOS
// alone (no project) the reset vector, so its slots are kept apart from any game's.
uint32_t savestate_session_entry(const StartupState& st);
// Configures the slot store under the writable-state folder, arms PSX_SAVE_AT_FRAMES's saves and
// stages PSX_LOAD_SLOT's load.
void configure_savestates(const StartupState& st);
