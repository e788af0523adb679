#include "core/trap_crash.h"

#include <stdio.h>

#include "trace/diagnostics_files.h"
#include "trace/fatal_halt.h"

extern "C" void trap_crash(const char* message) {
    // The file keeps only the last reason; a failure to write it must not stop the halt.
    char path[4200];
    if (!debug_report_path("psx_crash.txt", path, sizeof path)) path[0] = 0;
    if (FILE* f = path[0] ? fopen(path, "w") : nullptr) {
        fprintf(f, "%s\n", message ? message : "(fatal)");
        fclose(f);
    }
    psx_fatal_halt(message);
}
