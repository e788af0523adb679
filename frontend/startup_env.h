#pragma once
// Start-up switches read straight from the environment at the point of start-up that uses
// them (not cached: each is read once per process anyway).

// Set, not empty, and not beginning with "0".
bool startup_switch_on(const char* name);
