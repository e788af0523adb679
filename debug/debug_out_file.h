#pragma once
/* A file a debug command writes for its client: the client names a plain file name only, the
   bytes go to a temporary beside the target in the diagnostics folder, and the temporary is
   renamed over the target once whole, so a failed command never leaves a half-written file
   under the asked-for name. */
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DebugOutFile {
    FILE* file;
    char path[4096]; /* the target */
    char tmp[4200];  /* the temporary beside it */
} DebugOutFile;

/* Opens the temporary for `name` (mode "wb"); 0 when the name is not a plain file name or the
   file cannot be created. */
int debug_out_open(DebugOutFile* out, const char* name);
/* Closes and renames over the target; 0 (temporary removed) when a write or the rename failed. */
int debug_out_commit(DebugOutFile* out);
/* Closes and removes the temporary. */
void debug_out_abort(DebugOutFile* out);

#ifdef __cplusplus
}
#endif
