#pragma once
/* The launcher's binding store (key, pad and light-gun bindings in the binding files). */

#ifdef __cplusplus
extern "C" {
#endif

struct LauncherModel;
struct LauncherPadInfo;

/* Loads the player's bindings from the input and key-binding files into the model (either path
 * may be null). */
void launcher_binds_load(struct LauncherModel* model, const char* config_ini_path,
                         const char* keybinds_path);

/* Writes the light-gun settings (mouse aiming, crosshair) into the binding file. */
void launcher_binds_set_zapper(int mouse_aiming, int crosshair);

/* The capture's writes into the binding store; players are 1-based. */
int launcher_binds_wants_pad_capture(struct LauncherModel* model, unsigned player);
void launcher_binds_set_button(struct LauncherModel* model, unsigned player, unsigned button,
                               unsigned scancode);
void launcher_binds_set_button_slot(struct LauncherModel* model, unsigned player, unsigned button,
                                    int slot, unsigned scancode);
void launcher_binds_set_field(struct LauncherModel* model, unsigned player, unsigned input,
                              int slot, int type, int value);
void launcher_binds_set_pad_button(struct LauncherModel* model, unsigned player, unsigned button,
                                   int type, unsigned index, int direction);
void launcher_binds_set_hotkey(struct LauncherModel* model, unsigned hotkey, unsigned key_code,
                               unsigned modifiers);
void launcher_binds_set_camera(struct LauncherModel* model, unsigned index, unsigned scancode);
/* Per frame: gamepad players without a pad get a connected one. */
void launcher_binds_sync_psx_pad_sources(struct LauncherModel* model,
                                         const struct LauncherPadInfo* pads, int count);
/* Before a launch: the players' pads written where the game finds them. */
void launcher_binds_prepare_psx_launch(struct LauncherModel* model,
                                       const struct LauncherPadInfo* pads, int count);

#ifdef __cplusplus
}
#endif
