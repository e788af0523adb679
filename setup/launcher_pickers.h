#pragma once
/* Native file pickers of the launcher (zenity when it is installed; otherwise the launcher's
 * own browser serves) and the check that a picked file matches the picker's filter. Each
 * picker blocks the calling (main) thread. */
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { kPickOpen = 0, kPickFolder = 1, kPickSave = 2 };

/* Stands in for the dialogs (tests): writes the pick into out and returns 1, or 0 for a
 * cancel. */
typedef int (*LauncherPickHook)(int kind, const char* title, const char* const* patterns, int count,
                                const char* description, char* out, size_t size);
/* Stands in for the warning box shown when a pick does not match the filter. */
typedef void (*LauncherMessageHook)(const char* title, const char* text);
void launcher_pickers_set_hooks(LauncherPickHook pick, LauncherMessageHook message);

int launcher_native_file_picker_available(void);
int launcher_pick_rom(char* out, size_t size);
int launcher_pick_folder(const char* title, char* out, size_t size);
/* 1 picked and matching, 0 cancelled or rejected (out emptied), -1 out null or size 0. */
int launcher_try_pick_file(const char* title, const char* const* patterns, int count,
                           const char* description, char* out, size_t size);
int launcher_pick_file(const char* title, const char* const* patterns, int count,
                       const char* description, char* out, size_t size);
int launcher_pick_save_file(const char* title, const char* const* patterns, int count,
                            const char* description, char* out, size_t size);
/* Whether a file name passes the patterns ("*", "*.*", "*.ext" without regard to case). */
int launcher_pick_matches(const char* path, const char* const* patterns, int count);

#ifdef __cplusplus
}
#endif
