#pragma once
// Savestates for the session about to run: the slot store, and the slot PSX_LOAD_SLOT names.
#include "frontend/startup_sequence.h"

// The identity slot files carry: the project's entry address; without a project, the mounted
// disc's own identity (serial, else image fingerprint), or for the BIOS alone the reset vector,
// so the slots of two discs are never one file.
uint32_t savestate_session_entry(const StartupState& st);
// Configures the slot store under the writable-state folder, arms PSX_SAVE_AT_FRAMES's saves and
// stages PSX_LOAD_SLOT's load.
void configure_savestates(const StartupState& st);
