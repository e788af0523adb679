#include "core/trap_crash.h"

#include <stdio.h>

#include "debug/fatal_halt.h"

extern "C" void trap_crash(const char* message) {
    // The file keeps only the last reason; a failure to write it must not stop the halt.
    if (FILE* f = fopen("psx_crash.txt", "w")) {
        fprintf(f, "%s\n", message ? message : "(fatal)");
        fclose(f);
    }
    psx_fatal_halt(message);
}
