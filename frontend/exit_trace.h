#pragma once
// The exit trace: where the guest stood when its top-level dispatch ended (registers, the last
// function-trace entries, the stack words around sp), as JSON in the working directory.
#include "core/cpu/cpu_state.h"

#include <string>

// The file's text for this CPU record and the function trace as it stands.
std::string exit_trace_text(const CPUState& cpu);
// Writes "psx_cps_exit_trace.json"; a file that cannot be written is skipped.
void write_exit_trace(const CPUState& cpu);
