#pragma once
/* The program a launcher run asked to be restarted into (a prepared medium's executable, or the
   script of a scheduled rebuild): the launcher records it, the setup host starts it. */
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Records the path to relaunch into (null or empty: none). */
void launcher_relaunch_set(const char* path);
/* The executable the last run asked to relaunch into: 1 with buf filled, else 0. */
int recomp_launcher_relaunch_exe(char* buf, size_t size);

#ifdef __cplusplus
}
#endif
