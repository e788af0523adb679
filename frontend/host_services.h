#pragma once
/* The program's entries of the host table (core/host_services.h), installed as the program
   loads. */
#include "core/host_services.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The table of the frontend's own functions. */
const PsxHostServices* frontend_host_services(void);

/* Fast loading and its audio sink as the debug server sets and reports them (see
   PsxHostDiagnostics). */
int frontend_turbo_loads(int set, uint64_t* frames);
int frontend_turbo_audio_sink(int set, int* active, uint64_t* discarded_frames);

#ifdef __cplusplus
}
#endif
