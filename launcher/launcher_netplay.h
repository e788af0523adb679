#pragma once
// The Netplay view, its lobby dialogs and the room modal, all over the host's netplay callback
// table. Without a table (this host passes none) every entry here returns at once, except the
// network settings file and the read-only field, which need no host.
#include "setup/launcher_model.h"
#include "setup/launcher_netplay_table.h"
#include "setup/launcher_theme.h"

#include <stddef.h>

// Relative to the working directory; no extension.
extern const char* const kNpNetworkSettingsPath;

// The table when netplay is enabled and a table was given, else null.
const RecompLauncherCNetplayCallbacks* np_table(const LauncherModel* model);

// Lobby services shared by the view and the room.
void np_refresh_host_ip(LauncherModel* model);
void np_ingest_last_error(LauncherModel* model, const RecompLauncherCNetplayCallbacks* np);
void np_try_launch(LauncherModel* model);
void np_join_selected(LauncherModel* model);
// Joins from a free local UDP port (7778 up); false, with the status line, when none is free.
bool np_guest_join(LauncherModel* model, const RecompLauncherCNetplayLobby& entry,
                   const char* password, int* result);
// After a join: a "lan:" id makes a LAN room with the rest as the endpoint; the room's seats
// are the lobby's maximum, else the host's player maximum.
void np_note_joined_lobby(LauncherModel* model, const RecompLauncherCNetplayLobby& entry);
// Written through a sibling temporary file and a rename; a failure logs one launcher line.
void np_save_network_settings(const LauncherModel* model);
// Reads the file back into the lobby server address, the preferred IP and the host port;
// false when it could not be opened.
bool np_read_network_settings(LauncherModel* model);
void np_copyable_readonly_input(const char* id, char* text, size_t size,
                                const LauncherTheme& theme);

// The lobby server (re)connection used by the view, Refresh, Network Settings and hosting.
void np_lobby_reconnect(LauncherModel* model);
// The footer's actions.
void np_host_lobby_action(LauncherModel* model);
void np_refresh_action(LauncherModel* model);

// The Netplay view's per-frame service before it draws: settings file, name prompt, connection,
// room poll, error intake, launch and the connection status line.
void np_view_service(LauncherModel* model);
// Forgets that the network settings file was read this run, and the Host Lobby error line.
void np_page_reset();
// The host's player-count cap from the model's maximum players.
int np_player_count_cap(const LauncherModel* model);
// Player Name's Save with a non-empty edit buffer.
void np_save_player_name(LauncherModel* model);
// Host Lobby: whether Create Lobby is enabled, and pressing it. status (the dialog's error line)
// gets the failure; true when the lobby was created and the dialog closes.
bool np_create_lobby_enabled(const LauncherModel* model);
bool np_create_lobby(LauncherModel* model, char* status, size_t status_size);
// Join Lobby's Join with the password; true when joined and the dialog closes.
bool np_join_with_password(LauncherModel* model);
// Join Direct: whether the button is enabled, and pressing it; true when joined.
bool np_join_direct_enabled(const LauncherModel* model);
bool np_join_direct(LauncherModel* model);

// The room: the automatic input delay from the highest peer latency, and the prediction
// runway that goes with a delay.
int np_auto_input_delay(int latency_ms, bool rollback, bool relayed);
int np_auto_input_prediction(int delay);
// A seat row dragged from seat `from` and dropped on seat `to`.
void np_member_drop(LauncherModel* model, const RecompLauncherCNetplayMember seats[8], bool is_host,
                    int from, int to);
// The host's Play: delay and prediction, readiness, and the start request.
void np_start_match(LauncherModel* model);

void draw_netplay(LauncherModel* model, const LauncherTheme& theme);
void draw_netplay_dialogs(LauncherModel* model, const LauncherTheme& theme);
void draw_netplay_host_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_netplay_room_modal(LauncherModel* model, const LauncherTheme& theme);
