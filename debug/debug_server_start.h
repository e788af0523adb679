#pragma once
// What the server's start does besides listening, in the files that own it.

// The debug switches read at start: the per-frame access record and read watch, the PC probes
// and the function-entry trace.
void debug_server_read_start_switches();
// The phase sampler thread (started once), the frame rings and the trace rings (allocated once;
// the frame history count reset at every start), the function-trace filter, and the watchpoint
// and trace-range tables.
void debug_server_start_sampler_and_rings();
