#pragma once
/* The launcher's binding store (key, pad and light-gun bindings in the binding files). */

#ifdef __cplusplus
extern "C" {
#endif

struct LauncherModel;

/* Loads the player's bindings from the input and key-binding files into the model (either path
 * may be null). */
void launcher_binds_load(struct LauncherModel* model, const char* config_ini_path,
                         const char* keybinds_path);

/* Writes the light-gun settings (mouse aiming, crosshair) into the binding file. */
void launcher_binds_set_zapper(int mouse_aiming, int crosshair);

#ifdef __cplusplus
}
#endif
