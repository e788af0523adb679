#pragma once
/* Native stacks for the crash report and the freeze dumps, written with the signal-safe text
   builder. */
#include "debug/json_out.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Scans the 8-byte slots of [lo, hi) for return addresses into the program's own code (a value
   in its executable segment preceded by a call instruction) and writes the object with
   module_base, text_lo_rva, text_hi_rva, frames (runs of equal offsets, at most 256),
   total_frames (stops at 300,000), runs_emitted and histogram (first 24 distinct offsets).
   Unreadable memory ends the scan. */
void native_stack_scan_write(JsonOut* o, uintptr_t lo, uintptr_t hi);
/* One array of frame objects (depth, addr, and where known symbol, displacement, module,
   rva), innermost first. */
void native_frames_write(JsonOut* o, void* const* frames, int n);

#ifdef __cplusplus
}
#endif
