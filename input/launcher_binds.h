#pragma once
/* The launcher's binding store (key, pad and light-gun bindings in the binding files). */

#ifdef __cplusplus
extern "C" {
#endif

struct LauncherModel;

/* Loads the stores of the model's console from the binding files (keybinds.ini, and input.ini
 * beside it), fills the model's binding and pad labels from them and reads the hotkey labels
 * from config.ini. Null paths mean "config.ini" and "keybinds.ini". */
void launcher_binds_load(struct LauncherModel* model, const char* config_ini_path,
                         const char* keybinds_path);

/* Writes the light-gun settings (mouse aiming, crosshair) into the binding file. */
void launcher_binds_set_zapper(int mouse_aiming, int crosshair);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <string>

// The file's bytes; empty when it is missing or cannot be read.
std::string launcher_read_whole(const std::string& path);
// Sets "key = value" in `section` of an INI file (names compared ignoring case): replaces the
// section's first line for the key, a commented-out one included, else adds the line after the
// section's last non-blank line, else appends the section. Other lines are kept; CR-LF ends
// become LF. The file is replaced through a temporary sibling; false when it could not be.
bool launcher_ini_kv_write(const std::string& path, const std::string& section,
                           const std::string& key, const std::string& value);
#endif
