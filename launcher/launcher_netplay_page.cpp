// The Netplay view (view 3): the lobby list and the dialogs that name the player, set the lobby
// server, host a lobby and join one from the list or directly by address.
#include "launcher/launcher_dialogs.h"
#include "launcher/launcher_netplay.h"
#include "setup/launcher_text.h"

#include "launcher/imgui_compat.h"
#include "launcher/launcher_colors.h"
#include "setup/launcher_udp.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool s_network_settings_loaded = false;
char s_host_create_status[160];

void colored(const LauncherColor& c, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(c));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

void close_modal(unsigned char& flag) {
    flag = 0;
    ImGui::CloseCurrentPopup();
}

// A port text of digits only whose value is 1..65535.
bool valid_port_text(const char* text) {
    if (text[0] == '\0' || std::strlen(text) > 5) return false;
    for (const char* c = text; *c != '\0'; ++c)
        if (*c < '0' || *c > '9') return false;
    const long v = std::strtol(text, nullptr, 10);
    return v >= 1 && v <= 65535;
}

int choice_limited(int choice, int cap) {
    return choice < 3 ? 2 : std::min(choice, cap);
}

const char* disc_message_or(const LauncherModel* m, const char* fallback) {
    return m->disc_message[0] != '\0' ? m->disc_message : fallback;
}

const char* kStandardKind = "Standard \xE2\x80\x94 1 console, 2 players";
const char* kLinkedKind = "DIR-Erod \xE2\x80\x94 2 consoles, 4 players";

} // namespace

void np_page_reset() {
    s_network_settings_loaded = false;
    s_host_create_status[0] = '\0';
}

int np_player_count_cap(const LauncherModel* m) {
    const int most = m->max_players;
    if (most <= 0 || most < 3) return 2;
    return std::min(most, 8);
}

void np_view_service(LauncherModel* m) {
    const RecompLauncherCNetplayCallbacks* np = np_table(m);
    if (np == nullptr) return;
    if (!s_network_settings_loaded) {
        s_network_settings_loaded = true;
        if (np_read_network_settings(m) && m->np_lobby_server[0] != '\0' &&
            np->lobby_url_set != nullptr)
            np->lobby_url_set(np->user, m->np_lobby_server);
        np_refresh_host_ip(m);
    }
    if (m->settings.player_name[0] == '\0' && !m->np_name_dialog_open && !m->np_name_prompt_shown) {
        m->np_name_dialog_open = 1;
        m->np_name_prompt_shown = 1;
    }
    if (!m->np_lobby_started) {
        np_lobby_reconnect(m);
        m->np_selected_lobby = -1;
    }
    if (np->room_poll != nullptr) np->room_poll(np->user);
    np_ingest_last_error(m, np);
    if (np->launch_pending != nullptr && np->launch_pending(np->user)) np_try_launch(m);
    const bool connected = np->server_connected != nullptr && np->server_connected(np->user);
    const bool connecting = np->server_connecting != nullptr && np->server_connecting(np->user);
    const bool says_connecting = std::strncmp(m->np_lobby_status, "Connecting", 10) == 0;
    if (connected && says_connecting)
        m->np_lobby_status[0] = '\0';
    else if (!connected && !connecting && m->np_lobby_started && says_connecting)
        lm_set(m->np_lobby_status, "Could not reach lobby server.");
}

void np_save_player_name(LauncherModel* m) {
    if (m->np_player_name[0] == '\0') return;
    char old_default[96];
    std::snprintf(old_default, sizeof old_default, "%s's Lobby", m->settings.player_name);
    if (m->np_lobby_name[0] == '\0' || std::strcmp(m->np_lobby_name, old_default) == 0)
        std::snprintf(m->np_lobby_name, sizeof m->np_lobby_name, "%s's Lobby", m->np_player_name);
    lm_set(m->settings.player_name, m->np_player_name);
    const RecompLauncherCNetplayCallbacks* np = np_table(m);
    if (np != nullptr && np->set_player_name != nullptr)
        np->set_player_name(np->user, m->settings.player_name);
    m->np_name_dialog_open = 0;
}

bool np_create_lobby_enabled(const LauncherModel* m) {
    const char* ip = m->np_advertised_ip;
    return valid_port_text(m->np_host_port) && ip[0] != '\0' &&
           std::strcmp(ip, "Unavailable") != 0 && std::strcmp(ip, "Detecting...") != 0 &&
           launcher_model_netplay_disc_ok(m);
}

bool np_create_lobby(LauncherModel* m, char* status, size_t status_size) {
    if (!launcher_model_netplay_disc_ok(m)) {
        std::snprintf(status, status_size, "%s",
                      disc_message_or(m, "Disc TOC not valid for netplay."));
        return false;
    }
    const RecompLauncherCNetplayCallbacks* np = np_table(m);
    if (np == nullptr || np->create_lobby == nullptr) return false;
    const bool lan = m->np_lan_only != 0;
    if (!lan) np_lobby_reconnect(m);
    const char* port_text = m->np_host_port[0] != '\0' ? m->np_host_port : "7777";
    char endpoint[96];
    std::snprintf(endpoint, sizeof endpoint, "%s:%s",
                  m->np_advertised_ip[0] != '\0' ? m->np_advertised_ip : "127.0.0.1", port_text);
    const int port = launcher_endpoint_port(endpoint);
    if (lan) {
        if (!launcher_udp_port_available(port)) {
            std::snprintf(status, status_size,
                          "Port %s is already in use. Choose a different port for this LAN lobby.",
                          m->np_host_port);
            return false;
        }
    } else {
        const int free_port = launcher_udp_find_free_port(port, 32);
        if (free_port < 0 ||
            (free_port != port &&
             launcher_endpoint_set_port(endpoint, sizeof endpoint, free_port) != 0)) {
            std::snprintf(status, status_size, "No free UDP port near %s. Try again.",
                          m->np_host_port);
            return false;
        }
    }
    const char* name = m->np_lobby_name[0] != '\0' ? m->np_lobby_name : "Netplay Lobby";
    m->np_host_player_count = choice_limited(m->np_host_player_count, np_player_count_cap(m));
    if (np->rollback_enabled_set != nullptr)
        np->rollback_enabled_set(np->user, m->np_rollback_enabled);
    if (np->input_prediction_set != nullptr)
        np->input_prediction_set(np->user, m->np_input_prediction);
    if (np->input_delay_set != nullptr) np->input_delay_set(np->user, m->np_input_delay);
    const int rc = np->create_lobby(np->user, name, endpoint, m->np_host_password, &m->settings,
                                    lan ? 1 : 0, m->np_host_player_count);
    if (rc == -4) {
        std::snprintf(status, status_size,
                      lan ? "Port %s is already in use. Choose a different port for this LAN "
                            "lobby."
                          : "No free UDP port near %s. Try again.",
                      m->np_host_port);
        return false;
    }
    if (rc != 0) {
        std::snprintf(status, status_size, "%s", "Could not create lobby.");
        return false;
    }
    const char* colon = std::strrchr(endpoint, ':');
    lm_set(m->np_host_port, colon != nullptr ? colon + 1 : endpoint);
    lm_set(m->np_joined_endpoint, endpoint);
    lm_set(m->np_preferred_ip, m->np_advertised_ip);
    np_save_network_settings(m);
    m->np_room_player_count = m->np_host_player_count;
    status[0] = '\0';
    m->np_lan_room =
        lan || np->server_connected == nullptr || !np->server_connected(np->user) ? 1 : 0;
    m->np_host_dialog_open = 0;
    return true;
}

bool np_join_with_password(LauncherModel* m) {
    const RecompLauncherCNetplayCallbacks* np = np_table(m);
    if (np == nullptr || np->lobby_get == nullptr || np->join == nullptr) return false;
    RecompLauncherCNetplayLobby entry{};
    if (!np->lobby_get(np->user, m->np_selected_lobby, &entry)) return false;
    entry.id[sizeof entry.id - 1] = '\0';
    int rc = 0;
    if (!np_guest_join(m, entry, m->np_join_password, &rc)) return false;
    if (rc != 0) {
        lm_set(m->np_lobby_status, rc == -3   ? "No LAN/Direct IP lobby at that address."
                                   : rc == -2 ? "Incorrect password."
                                              : "Could not join lobby.");
        return false;
    }
    np_note_joined_lobby(m, entry);
    m->np_join_dialog_open = 0;
    m->np_lobby_status[0] = '\0';
    return true;
}

bool np_join_direct_enabled(const LauncherModel* m) {
    return m->np_direct_host[0] != '\0' && valid_port_text(m->np_direct_port);
}

bool np_join_direct(LauncherModel* m) {
    const RecompLauncherCNetplayCallbacks* np = np_table(m);
    if (np == nullptr || np->join == nullptr) return false;
    RecompLauncherCNetplayLobby entry{};
    // The id field holds 39 characters; a longer address is refused rather than spilled into
    // the record's next field.
    const int n = std::snprintf(entry.id, sizeof entry.id, "lan:%s:%s",
                                m->np_direct_host[0] != '\0' ? m->np_direct_host : "127.0.0.1",
                                m->np_direct_port[0] != '\0' ? m->np_direct_port : "7777");
    if (n < 0 || size_t(n) >= sizeof entry.id) {
        lm_set(m->np_lobby_status, "That address is too long: host:port may hold at most 35 "
                                   "characters.");
        return false;
    }
    int rc = 0;
    if (!np_guest_join(m, entry, m->np_join_password, &rc)) return false;
    if (rc != 0) {
        lm_set(m->np_lobby_status,
               rc == -3 ? "No response from that IP:port. Check the host is in the LAN waiting "
                          "room, UDP is forwarded, and the firewall allows the game port."
               : rc == -2
                   ? "Incorrect password."
                   : "Could not join (lobby full, already started, or game/version mismatch).");
        return false;
    }
    m->np_lan_room = 1;
    lm_set(m->np_joined_endpoint, entry.id + 4);
    m->np_room_player_count = np_player_count_cap(m);
    m->np_lobby_status[0] = '\0';
    m->np_direct_dialog_open = 0;
    return true;
}

namespace {

void row_text(const LauncherColor* color, const char* text, float offset) {
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + offset);
    if (color != nullptr)
        colored(*color, text);
    else
        ImGui::TextUnformatted(text);
}

void draw_lobby_row(LauncherModel* m, const LauncherTheme& th, int i,
                    const RecompLauncherCNetplayLobby& lobby, float offset) {
    ImGui::TableNextRow(0, 48);
    ImGui::TableSetColumnIndex(0);
    ImGui::PushID(i);
    const float top = ImGui::GetCursorPosY();
    if (ImGui::Selectable("##lobby_row", m->np_selected_lobby == i,
                          ImGuiSelectableFlags_SpanAllColumns |
                              ImGuiSelectableFlags_AllowDoubleClick |
                              ImGuiSelectableFlags_AllowItemOverlap,
                          ImVec2(0, 48))) {
        m->np_selected_lobby = i;
        m->np_lobby_status[0] = '\0';
        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) np_join_selected(m);
    }
    ImGui::SetCursorPosY(top);
    const char* tags = lobby.link_type == 1 && lobby.locked ? "  [DIR-Erod] [locked]"
                       : lobby.link_type == 1               ? "  [DIR-Erod]"
                       : lobby.locked                       ? "  [locked]"
                                                            : "";
    char name[96];
    std::snprintf(name, sizeof name, "%s%s", lobby.name[0] != '\0' ? lobby.name : "Unnamed lobby",
                  tags);
    row_text(nullptr, name, offset);
    ImGui::TableSetColumnIndex(1);
    if (lobby.game[0] != '\0')
        row_text(nullptr, lobby.game, offset);
    else
        row_text(&th.text_muted, "\xE2\x80\x94", offset);
    ImGui::TableSetColumnIndex(2);
    char text[32];
    std::snprintf(text, sizeof text, "%d / %d", lobby.players, lobby.max_players);
    row_text(nullptr, text, offset);
    ImGui::TableSetColumnIndex(3);
    if (lobby.latency_ms >= 0) {
        std::snprintf(text, sizeof text, "%d ms", lobby.latency_ms);
        row_text(nullptr, text, offset);
    } else {
        row_text(&th.text_muted, "\xE2\x80\x94", offset);
    }
    ImGui::TableSetColumnIndex(4);
    const float cell = ImGui::GetContentRegionAvail().x;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (cell - 72) / 2));
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 9);
    const bool disc_ok = launcher_model_netplay_disc_ok(m) != 0;
    if (!disc_ok) ImGui::BeginDisabled();
    if (ImGui::Button("Join", ImVec2(72, 30))) {
        m->np_selected_lobby = i;
        m->np_lobby_status[0] = '\0';
        np_join_selected(m);
    }
    if (!disc_ok) ImGui::EndDisabled();
    ImGui::PopID();
}

} // namespace

void draw_netplay(LauncherModel* m, const LauncherTheme& th) {
    const RecompLauncherCNetplayCallbacks* np = np_table(m);
    if (np == nullptr) return;
    np_view_service(m);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild("netplay_lobbies", ImVec2(0, 0), false);
    colored(th.accent_alt, "LOBBIES");
    if (m->np_lobby_status[0] != '\0') colored(th.warn, m->np_lobby_status);
    ImGui::Spacing();
    const int n = np->lobby_count != nullptr ? np->lobby_count(np->user) : 0;
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(14, 6));
    if (ImGui::BeginTable("netplay_lobby_table", 5,
                          ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg |
                              ImGuiTableFlags_BordersInnerH)) {
        ImGui::TableSetupColumn("Lobby", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableSetupColumn("Game", ImGuiTableColumnFlags_WidthStretch, 0.7f);
        ImGui::TableSetupColumn("Players", ImGuiTableColumnFlags_WidthFixed, 72);
        ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 72);
        ImGui::TableSetupColumn("Join", ImGuiTableColumnFlags_WidthFixed, 88);
        ImGui::TableHeadersRow();
        const float offset = (48 - ImGui::GetTextLineHeight()) / 2;
        if (n < 1) {
            ImGui::TableNextRow(0, 48);
            ImGui::TableSetColumnIndex(0);
            row_text(nullptr, "No lobbies yet - host one.", offset);
        }
        for (int i = 0; i < n; ++i) {
            RecompLauncherCNetplayLobby lobby{};
            if (np->lobby_get == nullptr || !np->lobby_get(np->user, i, &lobby)) continue;
            lobby.id[sizeof lobby.id - 1] = '\0';
            lobby.name[sizeof lobby.name - 1] = '\0';
            lobby.game[sizeof lobby.game - 1] = '\0';
            draw_lobby_row(m, th, i, lobby, offset);
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

namespace {

// The dialogs' Save, beside Cancel; disabled while there is nothing to save.
bool save_button(bool empty) {
    ImGui::SameLine();
    if (empty) ImGui::BeginDisabled();
    const bool pressed = ImGui::Button("Save", ImVec2(120, 0));
    if (empty) ImGui::EndDisabled();
    return pressed;
}

void draw_player_name_dialog(LauncherModel* m) {
    if (!begin_flag_modal("Player Name", m->np_name_dialog_open, 0)) return;
    ImGui::SetNextItemWidth(320);
    const bool enter =
        ImGui::InputText("##player_name", m->np_player_name, sizeof m->np_player_name,
                         ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::Spacing();
    if (ImGui::Button("Cancel", ImVec2(120, 0)) || dialog_escape()) {
        lm_set(m->np_player_name, m->settings.player_name);
        if (m->settings.player_name[0] == '\0') {
            m->np_name_prompt_shown = 0;
            launcher_model_set_view(m, 0);
        }
        close_modal(m->np_name_dialog_open);
    }
    const bool empty = m->np_player_name[0] == '\0';
    if ((save_button(empty) || enter) && !empty && m->np_name_dialog_open) {
        np_save_player_name(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void draw_network_settings_dialog(LauncherModel* m, const LauncherTheme& th) {
    if (!begin_flag_modal("Network Settings", m->np_network_dialog_open, 520)) return;
    const RecompLauncherCNetplayCallbacks* np = np_table(m);
    colored(th.text_muted, "Lobby server URL");
    ImGui::SetNextItemWidth(440);
    const bool enter =
        ImGui::InputText("##lobby_server_url", m->np_lobby_server, sizeof m->np_lobby_server,
                         ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::Spacing();
    if (ImGui::Button("Cancel", ImVec2(120, 0)) || dialog_escape()) {
        const char* url =
            np != nullptr && np->lobby_url_get != nullptr ? np->lobby_url_get(np->user) : nullptr;
        lm_set(m->np_lobby_server, url);
        close_modal(m->np_network_dialog_open);
    }
    const bool empty = m->np_lobby_server[0] == '\0';
    if ((save_button(empty) || enter) && !empty && m->np_network_dialog_open) {
        if (np != nullptr && np->lobby_url_set != nullptr)
            np->lobby_url_set(np->user, m->np_lobby_server);
        np_save_network_settings(m);
        np_lobby_reconnect(m);
        close_modal(m->np_network_dialog_open);
    }
    ImGui::EndPopup();
}

// The lobby type combo and its note; true when the type decides the player count.
bool draw_lobby_kind(LauncherModel* m, const LauncherTheme& th, const char** note) {
    *note = "(one console seats 2)";
    const RecompLauncherCNetplayCallbacks* np = np_table(m);
    if (np == nullptr || np->linked_consoles == nullptr || !np->linked_consoles(np->user))
        return false;
    int kind = np->room_kind != nullptr ? np->room_kind(np->user) : 0;
    colored(th.text_muted, "Lobby Type");
    ImGui::SetNextItemWidth(220);
    if (ImGui::BeginCombo("##host_lobby_kind", kind == 1 ? kLinkedKind : kStandardKind)) {
        if (ImGui::Selectable(kStandardKind, kind != 1) && np->set_room_kind != nullptr)
            np->set_room_kind(np->user, 0);
        if (ImGui::Selectable(kLinkedKind, kind == 1) && np->set_room_kind != nullptr)
            np->set_room_kind(np->user, 1);
        ImGui::EndCombo();
    }
    kind = np->room_kind != nullptr ? np->room_kind(np->user) : 0;
    if (kind == 1) {
        ImGui::SameLine();
        colored(th.text_muted, "P1/P2 on console A, P3/P4 on console B");
        m->np_host_player_count = 4;
        *note = "(set by lobby type)";
    } else {
        m->np_host_player_count = 2;
    }
    ImGui::Spacing();
    return true;
}

void draw_player_count(LauncherModel* m, const LauncherTheme& th, bool kind_offered,
                       const char* note) {
    const int cap = np_player_count_cap(m);
    m->np_host_player_count = choice_limited(m->np_host_player_count, cap);
    const bool disabled = m->max_players < 3 || kind_offered;
    colored(th.text_muted, "Max Players");
    if (disabled) ImGui::BeginDisabled();
    ImGui::SetNextItemWidth(140);
    char preview[16];
    std::snprintf(preview, sizeof preview, "%d", m->np_host_player_count);
    if (ImGui::BeginCombo("##host_max_players", preview)) {
        for (int v = 2; v <= cap; ++v) {
            char label[16];
            std::snprintf(label, sizeof label, "%d", v);
            const bool current = v == m->np_host_player_count;
            if (ImGui::Selectable(label, current)) m->np_host_player_count = v;
            if (current) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    if (disabled) {
        ImGui::EndDisabled();
        ImGui::SameLine();
        colored(th.text_muted, kind_offered ? note : "(this game is 2-player)");
    }
}

void draw_host_address_row(LauncherModel* m) {
    ImGui::SetNextItemWidth(-1);
    if (m->np_local_address_count < 2) {
        ImGui::InputText("##host_ip", m->np_advertised_ip, sizeof m->np_advertised_ip,
                         ImGuiInputTextFlags_ReadOnly);
        return;
    }
    int shown = 0;
    for (int i = 0; i < m->np_local_address_count; ++i)
        if (std::strcmp(m->np_local_addresses[i].address, m->np_advertised_ip) == 0) {
            shown = i;
            break;
        }
    auto label_of = [&](int i, char* out, size_t size) {
        const auto& a = m->np_local_addresses[i];
        if (a.label[0] != '\0')
            std::snprintf(out, size, "%s (%s)", a.label, a.address);
        else
            std::snprintf(out, size, "%s", a.address);
    };
    char preview[144];
    label_of(shown, preview, sizeof preview);
    if (ImGui::BeginCombo("##host_ip", preview)) {
        for (int i = 0; i < m->np_local_address_count; ++i) {
            char label[144];
            label_of(i, label, sizeof label);
            ImGui::PushID(i);
            if (ImGui::Selectable(label, i == shown)) {
                lm_set(m->np_advertised_ip, m->np_local_addresses[i].address);
                lm_set(m->np_preferred_ip, m->np_local_addresses[i].address);
                np_save_network_settings(m);
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
}

} // namespace

void draw_netplay_host_modal(LauncherModel* m, const LauncherTheme& th) {
    if (!m->np_host_dialog_open && !ImGui::IsPopupOpen("Host Lobby"))
        s_host_create_status[0] = '\0';
    if (!begin_flag_modal("Host Lobby", m->np_host_dialog_open, 520)) return;
    colored(th.text_muted, "Lobby name");
    ImGui::SetNextItemWidth(430);
    ImGui::InputText("##host_lobby_name", m->np_lobby_name, sizeof m->np_lobby_name);
    ImGui::Spacing();
    const char* note = nullptr;
    const bool kind_offered = draw_lobby_kind(m, th, &note);
    draw_player_count(m, th, kind_offered, note);
    ImGui::Spacing();
    bool lan = m->np_lan_only != 0;
    if (ImGui::Checkbox("LAN/Direct IP Only", &lan)) {
        m->np_lan_only = lan ? 1 : 0;
        if (m->np_local_address_count == 0) np_refresh_host_ip(m);
    }
    if (ImGui::BeginTable("##host_lan_conn", 2, ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableSetupColumn("ip", ImGuiTableColumnFlags_WidthFixed, 300);
        ImGui::TableSetupColumn("port", ImGuiTableColumnFlags_WidthFixed, 120);
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        colored(th.text_muted, "Advertised IP Address");
        ImGui::TableSetColumnIndex(1);
        colored(th.text_muted, "Port");
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        draw_host_address_row(m);
        ImGui::TableSetColumnIndex(1);
        ImGui::SetNextItemWidth(-1);
        ImGui::InputText("##host_port", m->np_host_port, sizeof m->np_host_port,
                         ImGuiInputTextFlags_CharsDecimal);
        if (ImGui::IsItemDeactivatedAfterEdit()) np_save_network_settings(m);
        ImGui::EndTable();
    }
    ImGui::Spacing();
    colored(th.text_muted, "Password (optional)");
    ImGui::SetNextItemWidth(430);
    ImGui::InputText("##host_password", m->np_host_password, sizeof m->np_host_password,
                     ImGuiInputTextFlags_Password);
    ImGui::Spacing();
    if (ImGui::Button("Cancel", ImVec2(120, 0)) || dialog_escape()) {
        s_host_create_status[0] = '\0';
        close_modal(m->np_host_dialog_open);
    }
    ImGui::SameLine();
    const bool enabled = np_create_lobby_enabled(m);
    if (!enabled) ImGui::BeginDisabled();
    if (ImGui::Button("Create Lobby", ImVec2(150, 0)) &&
        np_create_lobby(m, s_host_create_status, sizeof s_host_create_status))
        ImGui::CloseCurrentPopup();
    if (!enabled) ImGui::EndDisabled();
    if (!launcher_model_netplay_disc_ok(m) &&
        ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", disc_message_or(m, "Mount the supported .cue dump for netplay."));
    if (s_host_create_status[0] != '\0') colored(th.warn, s_host_create_status);
    ImGui::EndPopup();
}

namespace {

void draw_join_lobby_dialog(LauncherModel* m, const LauncherTheme& th) {
    if (!begin_flag_modal("Join Lobby", m->np_join_dialog_open, 0)) return;
    ImGui::SetNextItemWidth(320);
    ImGui::InputText("Password", m->np_join_password, sizeof m->np_join_password,
                     ImGuiInputTextFlags_Password);
    if (m->np_lobby_status[0] != '\0') colored(th.warn, m->np_lobby_status);
    ImGui::Spacing();
    if (ImGui::Button("Cancel", ImVec2(120, 0)) || dialog_escape())
        close_modal(m->np_join_dialog_open);
    ImGui::SameLine();
    if (ImGui::Button("Join", ImVec2(120, 0)) && np_join_with_password(m))
        ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void draw_join_direct_dialog(LauncherModel* m, const LauncherTheme& th) {
    if (!begin_flag_modal("Join Direct", m->np_direct_dialog_open, 0)) return;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520);
    ImGui::TextUnformatted(
        "Join a LAN/Direct IP lobby by IP (or pick a LAN row from the lobby list after Refresh "
        "\xE2\x80\x94 hosts announce via UDP broadcast). The host must create with LAN/Direct IP "
        "Only checked and keep the waiting room open. Use their LAN IP on the same network, or "
        "their Public IP with UDP port-forwarded to the host PC. Online (RuLo) lobbies: join "
        "from the server list instead.");
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
    ImGui::SetNextItemWidth(280);
    ImGui::InputText("Host IP", m->np_direct_host, sizeof m->np_direct_host);
    ImGui::SetNextItemWidth(160);
    ImGui::InputText("Port", m->np_direct_port, sizeof m->np_direct_port,
                     ImGuiInputTextFlags_CharsDecimal);
    ImGui::SetNextItemWidth(280);
    ImGui::InputText("Password (optional)", m->np_join_password, sizeof m->np_join_password,
                     ImGuiInputTextFlags_Password);
    ImGui::Spacing();
    if (m->np_lobby_status[0] != '\0') colored(th.warn, m->np_lobby_status);
    if (ImGui::Button("Cancel", ImVec2(120, 0)) || dialog_escape())
        close_modal(m->np_direct_dialog_open);
    ImGui::SameLine();
    const bool enabled = np_join_direct_enabled(m);
    if (!enabled) ImGui::BeginDisabled();
    if (ImGui::Button("Join Direct", ImVec2(140, 0)) && np_join_direct(m))
        ImGui::CloseCurrentPopup();
    if (!enabled) ImGui::EndDisabled();
    ImGui::EndPopup();
}

} // namespace

void draw_netplay_dialogs(LauncherModel* m, const LauncherTheme& th) {
    draw_player_name_dialog(m);
    draw_network_settings_dialog(m, th);
    draw_netplay_host_modal(m, th);
    draw_join_lobby_dialog(m, th);
    draw_join_direct_dialog(m, th);
    draw_netplay_room_modal(m, th);
}
