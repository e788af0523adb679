// The lobby services the Netplay view and the room share: host addresses, lobby error texts,
// the launch hand-over, joining a listed lobby and the network settings file.
#include "launcher/launcher_netplay.h"
#include "setup/launcher_text.h"
#include "launcher/launcher_mods.h"
#include "setup/launcher_udp.h"

#include "platform/atomic_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

static_assert(sizeof(RecompLauncherCNetplayLobby) == 220, "the host fills 220-byte lobby records");
static_assert(sizeof(RecompLauncherCNetplayRequest) == 180, "the host fills 180-byte requests");

const char* const kNpNetworkSettingsPath = "saves/netplay/network settings";

namespace {

const char* lobby_error_text(const char* code) {
    static const struct {
        const char* code;
        const char* text;
    } kTexts[] = {
        {"need_players", "Need two players before starting."},
        {"missing_endpoints",
         "Peer connection info missing \xE2\x80\x94 have guests rejoin, then retry Play."},
        {"relay_unavailable", "Lobby UDP SFU is unavailable. Fix INPUT_RELAY_* on the lobby "
                              "server (online matches require it)."},
        {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
        {"not_host", "Only the host can start the match."},
        {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or update the "
                          "lobby server."},
        {"connect_timeout_ice", "Online connection timed out. Allow the game through your "
                                "firewall, then rejoin and retry."},
        {"connect_timeout_lan", "LAN connection timed out. Check the address, firewall, and "
                                "that both players are still in the lobby."},
        {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
        {"transport_unavailable",
         "Online transport could not start. This build must include ICE/NAT traversal."},
        {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
        {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same "
                          "supported .cue dump."},
        {"version_mismatch", "Game version does not match the lobby."},
        {"game_mismatch", "This lobby is for a different game."},
    };
    for (const auto& t : kTexts)
        if (std::strcmp(code, t.code) == 0) return t.text;
    return nullptr;
}

bool has_address(const LauncherModel* m, const char* address) {
    for (int i = 0; i < m->np_local_address_count; ++i)
        if (std::strcmp(m->np_local_addresses[i].address, address) == 0) return true;
    return false;
}

void add_address(LauncherModel* m, const char* address, const char* label) {
    if (address[0] == '\0' || has_address(m, address) || m->np_local_address_count >= 8) return;
    auto& entry = m->np_local_addresses[m->np_local_address_count++];
    lm_set(entry.address, address);
    lm_set(entry.label, label);
}

// The text of a line after "key=", or null when the key differs or the value is empty.
const char* value_of(const std::string& line, const char* key) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos || line.compare(0, eq, key) != 0 || std::strlen(key) != eq)
        return nullptr;
    const char* value = line.c_str() + eq + 1;
    return value[0] != '\0' ? value : nullptr;
}

} // namespace

const RecompLauncherCNetplayCallbacks* np_table(const LauncherModel* m) {
    return m != nullptr && m->netplay_enabled ? m->netplay : nullptr;
}

void np_refresh_host_ip(LauncherModel* m) {
    const RecompLauncherCNetplayCallbacks* np = np_table(m);
    if (np == nullptr) return;
    m->np_local_address_count = 0;
    std::memset(m->np_local_addresses, 0, sizeof m->np_local_addresses);
    if (np->host_address_get != nullptr) {
        for (int i = 0; i < 8; ++i) {
            RecompLauncherCNetplayHostAddress a{};
            if (!np->host_address_get(np->user, i, &a)) break;
            a.address[63] = '\0';
            a.label[63] = '\0';
            add_address(m, a.address, a.label);
        }
    }
    if (m->np_local_address_count == 0 && np->local_address != nullptr) {
        char local[64] = {};
        if (np->local_address(np->user, local, sizeof local)) {
            local[63] = '\0';
            add_address(m, local, "Local network");
        }
    }
    if (m->np_local_address_count == 0) {
        lm_set(m->np_advertised_ip, "Unavailable");
        return;
    }
    const char* wanted = m->np_preferred_ip[0] != '\0' ? m->np_preferred_ip : m->np_advertised_ip;
    int chosen = 0;
    for (int i = 0; i < m->np_local_address_count; ++i)
        if (std::strcmp(m->np_local_addresses[i].address, wanted) == 0) {
            chosen = i;
            break;
        }
    const char* address = m->np_local_addresses[chosen].address;
    lm_set(m->np_advertised_ip, address);
    lm_set(m->np_preferred_ip, address);
}

void np_ingest_last_error(LauncherModel* m, const RecompLauncherCNetplayCallbacks* np) {
    if (m == nullptr || np == nullptr || np->last_error_code == nullptr) return;
    const char* code = np->last_error_code(np->user);
    if (code == nullptr || code[0] == '\0') return;
    if (const char* text = lobby_error_text(code))
        lm_set(m->np_lobby_status, text);
    else
        std::snprintf(m->np_lobby_status, sizeof m->np_lobby_status, "Lobby error: %s", code);
    if (np->clear_error != nullptr) np->clear_error(np->user);
}

void np_try_launch(LauncherModel* m) {
    const RecompLauncherCNetplayCallbacks* np = np_table(m);
    if (np == nullptr || np->launch_request_get == nullptr) return;
    RecompLauncherCNetplayRequest request{};
    if (!np->launch_request_get(np->user, &request) || request.active == 0) return;
    const RecompLauncherCModProvider* p = m->mod_provider;
    if (p != nullptr && p->commit_netplay != nullptr &&
        !p->commit_netplay(p->user, launcher_model_rom_path(m))) {
        mod_note_error(m);
        const std::string why = m->mods_status[0] != '\0'
                                    ? m->mods_status
                                    : "this lobby's mods could not be applied on this machine.";
        lm_set(m->np_lobby_status, ("Cannot start: " + why).c_str());
        return;
    }
    m->settings.netplay_request = request;
    if (np->launch_taken != nullptr) np->launch_taken(np->user);
    m->exit_request = kLauncherPlay;
}

bool np_guest_join(LauncherModel* m, const RecompLauncherCNetplayLobby& entry, const char* password,
                   int* result) {
    const RecompLauncherCNetplayCallbacks* np = np_table(m);
    if (np == nullptr || np->join == nullptr) return false;
    char bind[64] = {};
    if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
        lm_set(m->np_lobby_status, "No free UDP port near 7778. Try again.");
        return false;
    }
    *result = np->join(np->user, &entry, password, bind);
    return true;
}

void np_join_selected(LauncherModel* m) {
    const RecompLauncherCNetplayCallbacks* np = np_table(m);
    if (np == nullptr) return;
    if (m->np_selected_lobby < 0) {
        lm_set(m->np_lobby_status, "Select a lobby from the server list.");
        return;
    }
    RecompLauncherCNetplayLobby entry{};
    if (np->lobby_get == nullptr || !np->lobby_get(np->user, m->np_selected_lobby, &entry)) {
        lm_set(m->np_lobby_status, "Selected lobby is no longer available.");
        return;
    }
    entry.id[sizeof entry.id - 1] = '\0';
    if (entry.locked) {
        m->np_join_password[0] = '\0';
        m->np_join_dialog_open = 1;
        return;
    }
    if (np->join == nullptr) return;
    int rc = 0;
    if (!np_guest_join(m, entry, "", &rc)) return;
    if (rc == -3) {
        lm_set(m->np_lobby_status, "No LAN/Direct IP lobby at that address. If the host is "
                                   "online, join from the server list.");
        return;
    }
    if (rc != 0) {
        lm_set(m->np_lobby_status, "Could not join lobby.");
        return;
    }
    np_note_joined_lobby(m, entry);
}

void np_note_joined_lobby(LauncherModel* m, const RecompLauncherCNetplayLobby& entry) {
    if (std::strncmp(entry.id, "lan:", 4) == 0) {
        m->np_lan_room = 1;
        lm_set(m->np_joined_endpoint, entry.id + 4);
    } else {
        m->np_lan_room = 0;
        m->np_joined_endpoint[0] = '\0';
    }
    m->np_room_player_count = entry.max_players > 1
                                  ? entry.max_players
                                  : (m->max_players > 0 ? std::clamp(m->max_players, 2, 8) : 2);
}

// The file lands through a unique temporary beside it, so neither a second launcher nor a
// leftover of a killed one can share or block the write.
void np_save_network_settings(const LauncherModel* m) {
    if (m == nullptr) return;
    mkdir("saves", 0777);
    mkdir("saves/netplay", 0777);
    const char* ip = m->np_preferred_ip[0] != '\0' ? m->np_preferred_ip : m->np_advertised_ip;
    const std::string text = std::string("lobby_url=") + m->np_lobby_server +
                             "\npreferred_ip=" + ip + "\npreferred_port=" + m->np_host_port + "\n";
    std::string error;
    if (!platform::write_file_atomic(kNpNetworkSettingsPath, text, &error))
        lm_log("could not write %s: %s", kNpNetworkSettingsPath, error.c_str());
}

bool np_read_network_settings(LauncherModel* m) {
    FILE* f = std::fopen(kNpNetworkSettingsPath, "rb");
    if (f == nullptr) return false;
    std::string line;
    bool ended = false; // the line's "\n" or "\r" was seen; skip to the next line feed
    for (int c = std::fgetc(f);; c = std::fgetc(f)) {
        if (c == EOF || c == '\n') {
            if (const char* v = value_of(line, "lobby_url")) lm_set(m->np_lobby_server, v);
            if (const char* v = value_of(line, "preferred_ip")) {
                lm_set(m->np_advertised_ip, v);
                lm_set(m->np_preferred_ip, v);
            }
            if (const char* v = value_of(line, "preferred_port")) lm_set(m->np_host_port, v);
            line.clear();
            ended = false;
            if (c == EOF) break;
            continue;
        }
        if (c == '\r') ended = true;
        if (!ended && line.size() < 319) line.push_back(char(c));
    }
    std::fclose(f);
    return true;
}

void np_lobby_reconnect(LauncherModel* m) {
    const RecompLauncherCNetplayCallbacks* np = np_table(m);
    if (np == nullptr) return;
    if (m->settings.player_name[0] != '\0' && np->set_player_name != nullptr)
        np->set_player_name(np->user, m->settings.player_name);
    const bool connected = np->server_connected != nullptr && np->server_connected(np->user);
    const bool connecting = np->server_connecting != nullptr && np->server_connecting(np->user);
    if (!connected && !connecting && np->server_connect != nullptr) np->server_connect(np->user);
    if (np->refresh_lobbies != nullptr) np->refresh_lobbies(np->user);
    m->np_lobby_started = 1;
    if (!connected) lm_set(m->np_lobby_status, "Connecting to lobby server\xE2\x80\xA6");
}

void np_host_lobby_action(LauncherModel* m) {
    if (!launcher_model_netplay_disc_ok(m)) {
        lm_set(m->np_lobby_status, m->disc_message[0] != '\0'
                                       ? m->disc_message
                                       : "Mount the supported .cue dump before hosting.");
        return;
    }
    const char* name = m->settings.player_name;
    if (name[0] == '\0') {
        lm_set(m->np_player_name, name);
        m->np_name_dialog_open = 1;
        return;
    }
    np_lobby_reconnect(m);
    m->np_lan_only = 0;
    np_refresh_host_ip(m);
    if (m->np_lobby_name[0] == '\0')
        std::snprintf(m->np_lobby_name, sizeof m->np_lobby_name, "%s's Lobby", name);
    m->np_host_password[0] = '\0';
    m->np_host_dialog_open = 1;
}

void np_refresh_action(LauncherModel* m) {
    np_lobby_reconnect(m);
    m->np_selected_lobby = -1;
}
