#pragma once
/* The launcher's binding store (key, pad and light-gun bindings in the binding files). */

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct LauncherModel;
struct LauncherPadInfo;

/* Loads the stores of the model's console from the binding files (keybinds.ini, and input.ini
 * beside it), fills the model's binding and pad labels from them and reads the hotkey labels
 * from config.ini. Null paths mean "config.ini" and "keybinds.ini". */
void launcher_binds_load(struct LauncherModel* model, const char* config_ini_path,
                         const char* keybinds_path);

/* Rebuilds the binding labels of players 1..8. */
void launcher_binds_refresh(struct LauncherModel* model);
/* PSX keys: stores `code` (0 none, a scancode, 513..517 mouse buttons) as the primary (slot 0)
 * or alternate (slot 1) of player 1..8's input 0..23; players 6..8 have no keys in the file. */
void launcher_binds_set_button_slot(struct LauncherModel* model, int player, int input, int slot,
                                    uint32_t code);
void launcher_binds_set_button(struct LauncherModel* model, int player, int input, uint32_t code);
/* PSX pad: binds input 0..23 of the player's pad profile to SDL button (kind 1) or axis (kind 2,
 * `direction`'s sign) `index`, or unbinds it (other kinds). Nothing without a pad GUID. */
void launcher_binds_set_pad_button(struct LauncherModel* model, int player, int input, int kind,
                                   int index, int direction);
/* The player's pad profile back to the default sources when the player has a pad, else the
 * player's keys back to the defaults. */
void launcher_binds_reset_player(struct LauncherModel* model, int player);
void launcher_binds_rename_psx_gamepad(struct LauncherModel* model, int player, const char* name);
/* Saves the profile of the player's pad with its display name and deadzone. */
void launcher_binds_save_psx_gamepad(struct LauncherModel* model, int player);
/* Forgets the player's pad; every player on that pad goes back to the keyboard. */
void launcher_binds_delete_psx_gamepad(struct LauncherModel* model, int player);
/* Writes hotkey 0..15 into config.ini's [KeyMap] as "Ctrl+", "Alt+", "Shift+" and the key's
 * name (empty for key 0 or a key without a name) and shows it. */
void launcher_binds_set_hotkey(struct LauncherModel* model, int index, int key, int modifiers);

/* Player 0..7's pad: its stored name and deadzone, then its labels. */
void launcher_binds_apply_psx_pad_profile(struct LauncherModel* model, int player0);
/* The pads input.ini knows, in its order; the name falls back to "Controller …<GUID end>". */
int launcher_binds_psx_known_count(void);
bool launcher_binds_psx_known_at(int i, char* guid_out, size_t guid_size, char* name_out,
                                 size_t name_size);
bool launcher_binds_psx_name_is_custom(const char* guid);
/* Gives each visible PSX player on a pad one of the connected pads (or a known one) and keeps
 * names and instance ids in step with the pads connected now. */
void launcher_binds_sync_psx_pad_sources(struct LauncherModel* model,
                                         const struct LauncherPadInfo* pads, int count);
/* Just before a game starts: every PSX player on a pad gets one when any is connected, and the
 * profile of each such pad is saved, so the runtime finds its mapping. */
void launcher_binds_prepare_psx_launch(struct LauncherModel* model,
                                       const struct LauncherPadInfo* pads, int count);

/* Fills the empty or placeholder display names of the PSX players on a pad from input.ini, or
 * "Controller …<GUID end>". */
void launcher_binds_hydrate_psx_pad_names(struct LauncherModel* model);

/* Writes the light-gun settings (mouse aiming, crosshair) into the binding file. */
void launcher_binds_set_zapper(int mouse_aiming, int crosshair);

/* The capture's writes that only other consoles' profiles take; players are 1-based. */
int launcher_binds_wants_pad_capture(struct LauncherModel* model, unsigned player);
void launcher_binds_set_field(struct LauncherModel* model, unsigned player, unsigned input,
                              int slot, int type, int value);
void launcher_binds_set_camera(struct LauncherModel* model, unsigned index, unsigned scancode);
/* NES camera keys: all twelve back to the defaults, and the labels read again. */
void launcher_binds_reset_camera(struct LauncherModel* model);
void launcher_binds_refresh_camera(struct LauncherModel* model);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <string>
#include <utility>
#include <vector>

// The file's bytes; empty when it is missing or cannot be read.
std::string launcher_read_whole(const std::string& path);
// Sets "key = value" in `section` of an INI file (names compared ignoring case): replaces the
// section's first line for the key, a commented-out one included, else adds the line after the
// section's last non-blank line, else appends the section. Other lines are kept; CR-LF ends
// become LF. The file is replaced through a temporary sibling; false when it could not be.
bool launcher_ini_kv_write(const std::string& path, const std::string& section,
                           const std::string& key, const std::string& value);
// The same for several keys of one section, in one rewrite.
bool launcher_ini_kv_write_many(const std::string& path, const std::string& section,
                                const std::vector<std::pair<std::string, std::string>>& pairs);
#endif
