#pragma once
/* Fatal machine-core errors: the reason goes to psx_crash.txt, then the run halts. */

#ifdef __cplusplus
extern "C" {
#endif

/* Writes message and a line feed to psx_crash.txt (truncating it), then calls psx_fatal_halt
   with the same message. Never returns. */
[[noreturn]] void trap_crash(const char* message);

#ifdef __cplusplus
}
#endif
