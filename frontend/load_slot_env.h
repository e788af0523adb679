#pragma once
// PSX_LOAD_SLOT: a savestate slot to load as soon as the session runs.

// Reads a slot number 0..11 from `text`: digits only, surrounding blanks allowed. Returns the
// slot, or -1 for anything else (empty, signs, letters, trailing text, out of range).
int parse_load_slot(const char* text);
// The slot PSX_LOAD_SLOT names, or -1 when it is unset. A value that is not a slot number is
// reported on standard error and ignored.
int load_slot_from_env();
