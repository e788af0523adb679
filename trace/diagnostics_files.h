#pragma once
/* Where debug commands may write files: a plain file name (platform::is_plain_file_name) placed
   in the diagnostics folder, "diagnostics" beside the program unless the host names another.
   Once the host names it, the run's reports (last-run report, crash text, exit trace, freeze
   heartbeat and dumps) go there too; before that they go to the current folder. */

#ifdef __cplusplus
extern "C" {
#endif

/* The diagnostics folder; null or "" goes back to the default. The text is copied. */
void debug_diagnostics_set_dir(const char* dir);
/* Joins the folder and a plain file name into out, creating the folder when it is missing; 0
   (out untouched) when the name is not plain or the result does not fit. */
int debug_diagnostics_file_path(const char* name, char* out, int size);
/* Where the report `name` goes: the diagnostics folder the host named, else the current folder.
   Async-signal-safe (no allocation); 0 (out empty) when the result does not fit. */
int debug_report_path(const char* name, char* out, int size);

#ifdef __cplusplus
}
#endif
