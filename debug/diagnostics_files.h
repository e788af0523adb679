#pragma once
/* Where debug commands may write files: a plain file name (platform::is_plain_file_name) placed
   in the diagnostics folder, "diagnostics" beside the program unless the host names another. */

#ifdef __cplusplus
extern "C" {
#endif

/* The diagnostics folder; null or "" goes back to the default. The text is copied. */
void debug_diagnostics_set_dir(const char* dir);
/* Joins the folder and a plain file name into out, creating the folder when it is missing; 0
   (out untouched) when the name is not plain or the result does not fit. */
int debug_diagnostics_file_path(const char* name, char* out, int size);

#ifdef __cplusplus
}
#endif
