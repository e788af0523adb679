#pragma once
/* The debug layer's rows: the machine's poll points and CPU record (core/layer_hooks.h) and what
   a fatal halt adds (trace/fatal_halt.h). */

#ifdef __cplusplus
extern "C" {
#endif

/* Installs both rows. At start-up, before the first fatal path can run; installing again
   changes nothing. */
void debug_layer_hooks_install(void);

#ifdef __cplusplus
}
#endif
