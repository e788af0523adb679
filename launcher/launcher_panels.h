#pragma once
// The panel registry: the one table naming every launcher panel, the view and column group it
// belongs to, whether it is offered for the current model, and its drawing function.
#include "setup/launcher_model.h"
#include "setup/launcher_theme.h"

struct LauncherPanel {
    const char* id;
    int view;                                      // 0 Dashboard, 1 Settings, 2 Controller
    int slot;                                      // 0 left, 1 right, 2 after both
    bool (*available)(const LauncherModel* model); // null: always offered
    void (*draw)(LauncherModel* model, const LauncherTheme* theme);
};

constexpr int kLauncherPanelCount = 12;

const LauncherPanel* launcher_panels_all();
const LauncherPanel* launcher_panel_find(const char* id);
bool launcher_panel_available(const LauncherPanel* panel, const LauncherModel* model);

// The panels' bodies.
void panel_game_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_controller_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_identity_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_save_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_tpak_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_video_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_audio_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_input_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_system_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_solar_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_hotkeys_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_controller_config_draw(LauncherModel* model, const LauncherTheme* theme);
