// The netplay waiting room ("LOBBY"): how others reach this PC, the room's mods, the seats, the
// BIOS agreement, seat moves and swaps, the lobby's mod plan and the start of the match.
#include "launcher/launcher_netplay.h"
#include "setup/launcher_text.h"

#include "launcher/imgui_compat.h"
#include "launcher/launcher_colors.h"
#include "launcher/launcher_mods.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

void colored(const LauncherColor& c, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(c));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

void colored_wrapped(const LauncherColor& c, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(c));
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
}

constexpr const char* kDash = "\xE2\x80\x94";

// What one frame of the room knows about its seats.
struct RoomSeats {
    RecompLauncherCNetplayMember seat[8];
    bool occupied[8];
    int occupied_count = 0;
    std::string waiting;
    int waiting_count = 0;
    bool is_host = false;
    int seat_count = 2;
    bool linked = false;
};

int own_seat(const RecompLauncherCNetplayMember seats[8]) {
    for (int i = 0; i < 8; ++i)
        if (seats[i].name[0] != '\0' && seats[i].is_self) return i;
    return -1;
}

int host_max_players(const LauncherModel* m) {
    return m->max_players > 0 ? std::clamp(m->max_players, 2, 8) : 2;
}

RoomSeats gather_seats(LauncherModel* m, const RecompLauncherCNetplayCallbacks* np) {
    RoomSeats r{};
    std::memset(r.seat, 0, sizeof r.seat);
    r.is_host = np->is_host != nullptr && np->is_host(np->user) != 0;
    const int members = np->member_count != nullptr ? np->member_count(np->user) : 0;
    const int reported = np->seat_count != nullptr ? np->seat_count(np->user) : 0;
    int seats;
    if (reported >= 2) {
        seats = reported;
        m->np_room_player_count = reported;
    } else {
        seats = m->np_room_player_count > 0 ? m->np_room_player_count : host_max_players(m);
    }
    r.seat_count = std::clamp(seats, 2, 8);
    for (int i = 0; i < members && np->member_get != nullptr; ++i) {
        RecompLauncherCNetplayMember rec{};
        if (!np->member_get(np->user, i, &rec)) continue;
        rec.name[sizeof rec.name - 1] = '\0';
        if (rec.seat >= 0 && rec.seat < 8) r.seat[rec.seat] = rec;
    }
    for (int s = 0; s < 8; ++s) {
        r.occupied[s] = r.seat[s].name[0] != '\0';
        if (!r.occupied[s]) continue;
        ++r.occupied_count;
        if (!r.seat[s].is_host && !r.seat[s].mods_ready) {
            if (!r.waiting.empty()) r.waiting += ", ";
            r.waiting += r.seat[s].name;
            ++r.waiting_count;
        }
    }
    if (r.waiting.size() > 159) r.waiting.resize(159);
    r.linked =
        r.seat_count > 3 && ((np->room_kind != nullptr && np->room_kind(np->user) == 1) ||
                             (np->linked_consoles != nullptr && np->linked_consoles(np->user)));
    return r;
}

int highest_peer_latency(const RecompLauncherCNetplayCallbacks* np) {
    int highest = 0;
    const int members = np->member_count != nullptr ? np->member_count(np->user) : 0;
    for (int i = 0; i < members && np->member_get != nullptr; ++i) {
        RecompLauncherCNetplayMember rec{};
        if (np->member_get(np->user, i, &rec) && !rec.is_self)
            highest = std::max(highest, rec.latency_ms);
    }
    return highest;
}

} // namespace

int np_auto_input_delay(int latency, bool rollback, bool relayed) {
    latency = std::max(latency, 0);
    if (!rollback) return latency == 0 ? 4 : std::min((latency + 32) / 33, 17) + 3;
    const int effective = relayed ? std::max(latency, 80) + 40 : latency;
    const int delay = effective < 50    ? 3
                      : effective < 80  ? 4
                      : effective < 120 ? 6
                      : effective < 160 ? 7
                      : effective < 200 ? 8
                      : effective < 260 ? 9
                                        : 10;
    return relayed ? std::max(delay, 6) : delay;
}

int np_auto_input_prediction(int delay) {
    return std::min(std::max(delay, 2) + 4, 16);
}

void np_member_drop(LauncherModel* m, const RecompLauncherCNetplayMember seats[8], bool is_host,
                    int from, int to) {
    const RecompLauncherCNetplayCallbacks* np = np_table(m);
    if (np == nullptr || from == to || from < 0 || from >= 8 || to < 0 || to >= 8) return;
    const int mine = own_seat(seats);
    if (is_host && np->move_member != nullptr && from != mine) {
        np->move_member(np->user, from, to);
        return;
    }
    if (from != mine) return;
    if (seats[to].name[0] != '\0') {
        if (np->request_swap != nullptr && np->request_swap(np->user, to) != 0)
            std::snprintf(m->np_lobby_status, sizeof m->np_lobby_status,
                          "Could not ask %s to swap seats.", seats[to].name);
        return;
    }
    if (np->request_seat == nullptr || np->request_seat(np->user, to) != 0)
        std::snprintf(m->np_lobby_status, sizeof m->np_lobby_status,
                      "Could not move to P%d (seat refused by the host).", to + 1);
}

void np_start_match(LauncherModel* m) {
    const RecompLauncherCNetplayCallbacks* np = np_table(m);
    if (np == nullptr) return;
    const bool rollback = m->np_rollback_enabled != 0;
    if (np->rollback_enabled_set != nullptr) np->rollback_enabled_set(np->user, rollback ? 1 : 0);
    const int latency = highest_peer_latency(np);
    if (!m->np_input_delay_manual && np->input_delay_set != nullptr) {
        const bool relayed =
            np->relay_forced != nullptr ? np->relay_forced(np->user) != 0 : m->np_relay_forced != 0;
        m->np_input_delay = np_auto_input_delay(latency, rollback, relayed);
        np->input_delay_set(np->user, m->np_input_delay);
    }
    if (rollback && !m->np_input_prediction_manual && np->input_prediction_set != nullptr) {
        m->np_input_prediction = np_auto_input_prediction(m->np_input_delay);
        np->input_prediction_set(np->user, m->np_input_prediction);
    }
    if (np->set_local_mods_ready != nullptr)
        np->set_local_mods_ready(
            np->user, np->missing_mod_count != nullptr ? np->missing_mod_count(np->user) == 0 : 1);
    if (np->start_match == nullptr || np->start_match(np->user, &m->settings) != 0) {
        lm_set(m->np_lobby_status, "Could not start lobby (need at least two players, or "
                                   "server rejected start).");
        return;
    }
    m->np_lobby_status[0] = '\0';
    if (np->launch_pending != nullptr && np->launch_pending(np->user))
        np_try_launch(m);
    else
        lm_set(m->np_lobby_status, "Starting match\xE2\x80\xA6");
}

void np_copyable_readonly_input(const char* id, char* text, size_t size, const LauncherTheme& th) {
    const ImVec4 frame(th.control.r * 0.65f, th.control.g * 0.65f, th.control.b * 0.65f,
                       th.control.a);
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(th.text_muted));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, frame);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, frame);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, frame);
    ImGui::InputText(id, text, size, ImGuiInputTextFlags_ReadOnly);
    ImGui::PopStyleColor(4);
}

namespace {

constexpr const char* kBiosNote =
    "\nNote: Save states are not cross compatible with SCPH1001 and Corvane BIOS sessions";

void draw_connection_block(LauncherModel* m, const LauncherTheme& th,
                           const RecompLauncherCNetplayCallbacks* np) {
    if (m->np_lan_room) {
        char address[64], port[16];
        lm_set(address, m->np_joined_endpoint);
        lm_set(port, "7777");
        if (char* colon = std::strrchr(address, ':')) {
            lm_set(port, colon + 1);
            *colon = '\0';
        }
        if (!m->np_public_address_fetched) {
            m->np_public_address_fetched = 1;
            m->np_public_address[0] = '\0';
            if (np->public_address == nullptr ||
                !np->public_address(np->user, m->np_public_address, sizeof m->np_public_address) ||
                m->np_public_address[0] == '\0')
                lm_set(m->np_public_address, "Unavailable");
            m->np_public_address[sizeof m->np_public_address - 1] = '\0';
        }
        if (ImGui::BeginTable("##lobby_lan_conn", 2)) {
            ImGui::TableSetupColumn("ip", ImGuiTableColumnFlags_WidthFixed, 360);
            ImGui::TableSetupColumn("port", ImGuiTableColumnFlags_WidthFixed, 120);
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            colored(th.text_muted, "LAN IP Address");
            ImGui::TableSetColumnIndex(1);
            colored(th.text_muted, "Port");
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            ImGui::SetNextItemWidth(-1);
            np_copyable_readonly_input("##lobby_ip", address, sizeof address, th);
            ImGui::TableSetColumnIndex(1);
            ImGui::SetNextItemWidth(-1);
            np_copyable_readonly_input("##lobby_port", port, sizeof port, th);
            ImGui::EndTable();
        }
        colored(th.text_muted, "Public IP Address");
        if (ImGui::BeginTable("##lobby_public_ip", 2)) {
            ImGui::TableSetupColumn("ip", ImGuiTableColumnFlags_WidthFixed, 440);
            ImGui::TableSetupColumn("help", ImGuiTableColumnFlags_WidthFixed, 36);
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            ImGui::SetNextItemWidth(-1);
            np_copyable_readonly_input("##lobby_public_ip", m->np_public_address,
                                       sizeof m->np_public_address, th);
            ImGui::TableSetColumnIndex(1);
            const float side = ImGui::GetFrameHeight();
            ImGui::Button("?", ImVec2(side, side));
            if (ImGui::IsItemHovered()) {
                ImGui::BeginTooltip();
                ImGui::PushTextWrapPos(360);
                ImGui::TextUnformatted(
                    "Direct IP over the internet needs UDP port forwarding on your router.\n\n1. "
                    "On your router, forward the Port shown above (UDP) from the Public IP "
                    "Address to this PC's LAN IP Address.\n2. Remote friends Join Direct with "
                    "your Public IP and that Port.\n3. Players on your local network can keep "
                    "using the LAN IP Address.\n\nRouter menus differ (Port Forwarding, Virtual "
                    "Server, or NAT). Leave the lobby open while they connect.");
                ImGui::PopTextWrapPos();
                ImGui::EndTooltip();
            }
            ImGui::EndTable();
        }
    } else {
        const char* url = np->lobby_url_get != nullptr ? np->lobby_url_get(np->user) : nullptr;
        if (url == nullptr || url[0] == '\0') url = m->np_lobby_server;
        if (url[0] == '\0') url = "lobby server";
        char shown[256];
        lm_set(shown, url);
        colored(th.text_muted, "Lobby Server");
        ImGui::SetNextItemWidth(480);
        ImGui::InputText("##lobby_server", shown, sizeof shown, ImGuiInputTextFlags_ReadOnly);
    }
    ImGui::Separator();
}

void draw_mods_line(LauncherModel* m, const LauncherTheme& th) {
    const RecompLauncherCModProvider* p = m->mod_provider;
    if (p == nullptr) return;
    int enabled = 0;
    char first[128] = {};
    const int n = p->feature_count != nullptr ? p->feature_count(p->user) : 0;
    for (int i = 0; i < n && p->feature_get != nullptr; ++i) {
        RecompLauncherCModFeature f{};
        if (!p->feature_get(p->user, i, &f) || !f.enabled) continue;
        if (enabled++ == 0) lm_set(first, f.name);
    }
    char line[192];
    if (enabled == 0) {
        colored(th.text_muted, "Mods: vanilla match.");
        return;
    }
    if (enabled == 1)
        std::snprintf(line, sizeof line, "Mods: %s", first);
    else
        std::snprintf(line, sizeof line, "Mods: %s +%d more", first, enabled - 1);
    colored(th.accent_alt, line);
}

void draw_drag_lines(const ImVec2& at, ImU32 color) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float x = at.x + 7, y = at.y + 21 - 4;
    for (int k = 0; k < 3; ++k)
        dl->AddLine(ImVec2(x, y + 4.0f * k), ImVec2(x + 14, y + 4.0f * k), color, 1.5f);
}

void draw_kick_cell(const LauncherModel*, const LauncherTheme& th,
                    const RecompLauncherCNetplayCallbacks* np, const RoomSeats& r, int s) {
    const bool can = r.is_host && r.occupied[s] && !r.seat[s].is_host && np->kick != nullptr;
    if (can) {
        if (ImGui::Button("X##kick", ImVec2(34, 34))) np->kick(np->user, s);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Kick player");
        return;
    }
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddRect(at, ImVec2(at.x + 34, at.y + 34), theme_col(th.border));
    ImGui::GetWindowDrawList()->AddText(ImVec2(at.x + 13, at.y + 10),
                                        ImGui::GetColorU32(ImGuiCol_TextDisabled), "X");
    ImGui::Dummy(ImVec2(34, 34));
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", !r.is_host          ? "Only the host can kick"
                                : !r.occupied[s]    ? "Open slot"
                                : r.seat[s].is_host ? "Cannot kick the host"
                                                    : "Kick unavailable");
}

void draw_member_table(LauncherModel* m, const LauncherTheme& th,
                       const RecompLauncherCNetplayCallbacks* np, const RoomSeats& r,
                       const char* id, const char* caption, int first, int end) {
    if (caption != nullptr) colored(th.text_muted, caption);
    if (!ImGui::BeginTable(id, 6,
                           ImGuiTableFlags_SizingStretchSame | ImGuiTableFlags_RowBg |
                               ImGuiTableFlags_BordersInnerH))
        return;
    ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, 32);
    ImGui::TableSetupColumn("Slot", ImGuiTableColumnFlags_WidthFixed, 40);
    ImGui::TableSetupColumn("Player", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Status", ImGuiTableColumnFlags_WidthFixed, 100);
    ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 72);
    ImGui::TableSetupColumn("Kick", ImGuiTableColumnFlags_WidthFixed, 56);
    ImGui::TableHeadersRow();
    const float offset = (42 - ImGui::GetTextLineHeight()) / 2;
    const int mine = own_seat(r.seat);
    for (int s = first; s < end; ++s) {
        ImGui::PushID(s);
        ImGui::TableNextRow(0, 42);
        ImGui::TableSetColumnIndex(0);
        const ImVec2 row = ImGui::GetCursorScreenPos();
        const float top = ImGui::GetCursorPosY();
        ImGui::Selectable("##member_row_drop", false,
                          ImGuiSelectableFlags_SpanAllColumns |
                              ImGuiSelectableFlags_AllowItemOverlap,
                          ImVec2(0, 42));
        if (ImGui::BeginDragDropTarget()) {
            if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload("NETPLAY_MEMBER_SLOT")) {
                int from = -1;
                std::memcpy(&from, p->Data, sizeof from);
                np_member_drop(m, r.seat, r.is_host, from, s);
            }
            ImGui::EndDragDropTarget();
        }
        ImGui::SetCursorScreenPos(row);
        const bool draggable =
            r.occupied[s] &&
            ((r.is_host && np->move_member != nullptr) ||
             (s == mine && (np->request_seat != nullptr || np->request_swap != nullptr)));
        ImGui::InvisibleButton("##member_drag_handle", ImVec2(28, 42));
        draw_drag_lines(row, theme_col(draggable ? th.text_muted : th.border));
        if (draggable) {
            if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            if (ImGui::BeginDragDropSource()) {
                ImGui::SetDragDropPayload("NETPLAY_MEMBER_SLOT", &s, sizeof s);
                ImGui::Text("P%d  %s", s + 1, r.seat[s].name);
                colored(th.ok, r.seat[s].is_host ? "Host" : "Connected");
                ImGui::EndDragDropSource();
            }
        }
        char text[32];
        ImGui::TableSetColumnIndex(1);
        ImGui::SetCursorPosY(top + offset);
        std::snprintf(text, sizeof text, "P%d", s + 1);
        ImGui::TextUnformatted(text);
        ImGui::TableSetColumnIndex(2);
        ImGui::SetCursorPosY(top + offset);
        if (r.occupied[s])
            ImGui::TextUnformatted(r.seat[s].name);
        else
            colored(th.text_muted, "Open slot");
        ImGui::TableSetColumnIndex(3);
        ImGui::SetCursorPosY(top + offset);
        if (r.occupied[s]) {
            colored(th.ok, r.seat[s].is_host ? "Host" : "Connected");
            if (r.seat[s].bios_known && ImGui::IsItemHovered())
                ImGui::SetTooltip("BIOS: %s%s",
                                  r.seat[s].uses_openbios ? "Corvane BIOS" : "SCPH-1001",
                                  r.seat[s].has_scph_dump ? "" : " (no SCPH dump)");
        } else {
            colored(th.text_muted, "Waiting");
        }
        ImGui::TableSetColumnIndex(4);
        ImGui::SetCursorPosY(top + offset);
        if (r.occupied[s] && !r.seat[s].is_self && r.seat[s].latency_ms >= 0) {
            std::snprintf(text, sizeof text, "%d ms", r.seat[s].latency_ms);
            ImGui::TextUnformatted(text);
        } else {
            colored(th.text_muted, kDash);
        }
        ImGui::TableSetColumnIndex(5);
        ImGui::SetCursorPosY(top + 4);
        draw_kick_cell(m, th, np, r, s);
        ImGui::PopID();
    }
    ImGui::EndTable();
}

void draw_seats(LauncherModel* m, const LauncherTheme& th,
                const RecompLauncherCNetplayCallbacks* np, const RoomSeats& r) {
    if (r.linked) {
        colored(th.accent, "DIR-Erod lobby");
        ImGui::SameLine(0, 0);
        colored(th.text_muted, " \xE2\x80\x94 two linked consoles, 2 players each");
        draw_member_table(m, th, np, r, "lobby_players_a", "Console A \xE2\x80\x94 Players 1 & 2",
                          0, 2);
        draw_member_table(m, th, np, r, "lobby_players_b", "Console B \xE2\x80\x94 Players 3 & 4",
                          2, std::min(4, r.seat_count));
        if (!r.occupied[2] && !r.occupied[3])
            colored(th.text_muted, "Console B is empty \xE2\x80\x94 the match will start as a "
                                   "standard 2-player race.");
    } else {
        draw_member_table(m, th, np, r, "lobby_players", nullptr, 0, r.seat_count);
    }
    if (r.occupied_count == 0) return;
    const RecompLauncherCNetplayMember* host = nullptr;
    bool all_have_dump = true;
    for (int s = 0; s < 8; ++s) {
        if (!r.occupied[s]) continue;
        if (r.seat[s].is_host) host = &r.seat[s];
        if (!r.seat[s].bios_known || !r.seat[s].has_scph_dump) all_have_dump = false;
    }
    if (host == nullptr) return;
    std::string note;
    if (!host->bios_known || host->uses_openbios)
        colored_wrapped(
            th.ok,
            (std::string("Host has selected Corvane BIOS for this session.") + kBiosNote).c_str());
    else if (all_have_dump)
        colored_wrapped(th.ok, (std::string("All users agree on proprietary BIOS SCPH1001.bin "
                                            "for this session.") +
                                kBiosNote)
                                   .c_str());
    else
        colored_wrapped(th.warn, (std::string("1 or more users lacks proprietary BIOS, using "
                                              "Corvane BIOS for this session instead.") +
                                  kBiosNote)
                                     .c_str());
}

void draw_mod_readiness(LauncherModel* m, const LauncherTheme& th,
                        const RecompLauncherCNetplayCallbacks* np, const RoomSeats& r) {
    if (m->mod_provider == nullptr || np->lobby_mod_count == nullptr) return;
    if (np->lobby_mod_count(np->user) <= 0) {
        colored(th.text_muted, "No mods required \xE2\x80\x94 vanilla match.");
    } else if (r.waiting_count > 0) {
        char line[512];
        std::snprintf(line, sizeof line,
                      "Waiting on: %s \xE2\x80\x94 this lobby's mods are not confirmed installed "
                      "there yet. They can open 'View Mods' to download them from the host. The "
                      "match cannot start until then.",
                      r.waiting.empty() ? "another player" : r.waiting.c_str());
        colored_wrapped(th.warn, line);
    } else {
        colored_wrapped(th.ok, "All players have this lobby's mods installed and are ready.");
    }
    colored_wrapped(th.text_muted,
                    "Mods are code that runs on your machine. Only download them from a host "
                    "you trust.");
}

void draw_swaps(const LauncherTheme& th, const RecompLauncherCNetplayCallbacks* np) {
    char name[64] = {};
    int seat = -1;
    if (np->incoming_swap != nullptr && np->incoming_swap(np->user, name, sizeof name, &seat)) {
        name[sizeof name - 1] = '\0';
        if (!ImGui::IsPopupOpen("Swap seats?")) ImGui::OpenPopup("Swap seats?");
        if (ImGui::BeginPopupModal("Swap seats?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
            ImGui::Text("%s wants to swap seats with you.",
                        name[0] != '\0' ? name : "Another player");
            if (seat >= 0) {
                char line[96];
                std::snprintf(line, sizeof line, "They are in P%d; you would move there.",
                              seat + 1);
                colored(th.text_muted, line);
            }
            if (ImGui::Button("Swap")) {
                if (np->answer_swap != nullptr) np->answer_swap(np->user, 1);
                ImGui::CloseCurrentPopup();
            }
            ImGui::SameLine();
            if (ImGui::Button("Keep my seat")) {
                if (np->answer_swap != nullptr) np->answer_swap(np->user, 0);
                ImGui::CloseCurrentPopup();
            }
            ImGui::EndPopup();
        }
    }
    const int state = np->swap_state != nullptr ? np->swap_state(np->user) : 0;
    if (state == 1) {
        colored(th.text_muted, "Waiting for the other player to accept the seat swap\xE2\x80\xA6");
    } else if (state == -1) {
        colored(th.warn, "That player kept their seat.");
        ImGui::SameLine();
        if (ImGui::SmallButton("OK##swapres") && np->swap_ack != nullptr) np->swap_ack(np->user);
    } else if (state == 2 && np->swap_ack != nullptr) {
        np->swap_ack(np->user);
    }
}

void open_lobby_settings(LauncherModel* m, const RecompLauncherCNetplayCallbacks* np) {
    const int delay =
        np->input_delay_get != nullptr ? np->input_delay_get(np->user) : m->np_input_delay;
    m->np_input_delay = std::clamp(delay, 2, 20);
    if (np->input_prediction_get != nullptr)
        m->np_input_prediction = std::clamp(np->input_prediction_get(np->user), 2, 16);
    if (np->rollback_enabled_get != nullptr)
        m->np_rollback_enabled = np->rollback_enabled_get(np->user) != 0;
    if (m->np_lan_room) {
        m->np_relay_forced = 0;
        m->np_lobby_settings_flag = 0;
    } else {
        m->np_relay_forced = np->relay_forced != nullptr && np->relay_forced(np->user) != 0;
        m->np_lobby_settings_flag =
            np->lobby_settings_flag != nullptr && np->lobby_settings_flag(np->user) != 0;
    }
    m->np_lobby_settings_open = 1;
}

void draw_button_row(LauncherModel* m, const LauncherTheme& th,
                     const RecompLauncherCNetplayCallbacks* np, const RoomSeats& r) {
    const float start = ImGui::GetCursorPosX();
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.72f, 0.20f, 0.24f, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.84f, 0.28f, 0.32f, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.58f, 0.14f, 0.18f, 1));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
    const bool leave = ImGui::Button("Leave Lobby", ImVec2(130, 36));
    ImGui::PopStyleColor(4);
    if (leave) {
        m->np_lan_room = 0;
        m->np_lobby_settings_open = 0;
        m->np_lobby_mods_open = 0;
        m->np_room_player_count = 0;
        if (np->leave != nullptr) np->leave(np->user);
        ImGui::CloseCurrentPopup();
        return;
    }
    if (r.is_host) {
        ImGui::SameLine(start + 140);
        if (ImGui::Button("Settings", ImVec2(110, 36))) open_lobby_settings(m, np);
    }
    if (m->mod_provider != nullptr) {
        ImGui::SameLine(start + (r.is_host ? 260 : 140));
        if (ImGui::Button(r.is_host ? "Mods" : "View Mods", ImVec2(110, 36)))
            m->np_lobby_mods_open = 1;
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", r.is_host ? "Pick the mods everyone in this lobby will run"
                                              : "See the mods the host has enabled for this lobby");
    }
    if (!r.is_host) return;
    ImGui::SameLine(start + std::max(0.0f, ImGui::GetContentRegionMax().x - start - 150));
    const bool enabled = r.occupied_count >= 2 && r.waiting_count == 0;
    const LauncherColor& ok = th.ok;
    auto scaled = [&](float k) {
        return ImVec4(std::min(ok.r * k, 1.0f), std::min(ok.g * k, 1.0f), std::min(ok.b * k, 1.0f),
                      1);
    };
    ImGui::PushStyleColor(ImGuiCol_Button, scaled(1));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, scaled(1.15f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, scaled(0.85f));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
    if (!enabled) ImGui::BeginDisabled();
    const bool play = ImGui::Button("\xE2\x96\xB6 Play", ImVec2(150, 36));
    if (!enabled) ImGui::EndDisabled();
    ImGui::PopStyleColor(4);
    if (!enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", r.occupied_count < 2
                                    ? "Waiting for another player to join"
                                    : "Waiting for every player to install this lobby's mods");
    if (play && enabled) np_start_match(m);
}

} // namespace

namespace {

bool begin_flag_popup(const char* name, unsigned char& flag) {
    if (flag != 0 && !ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
    bool open = true;
    if (!ImGui::BeginPopupModal(name, &open, ImGuiWindowFlags_AlwaysAutoResize)) {
        if (!ImGui::IsPopupOpen(name)) flag = 0;
        return false;
    }
    if (!open || flag == 0) {
        flag = 0;
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return false;
    }
    return true;
}

void draw_host_mod_list(LauncherModel* m, const LauncherTheme& th,
                        const RecompLauncherCNetplayCallbacks* np) {
    const RecompLauncherCModProvider* p = m->mod_provider;
    const int n = p->feature_count != nullptr ? p->feature_count(p->user) : 0;
    int listed = 0;
    ImGui::BeginChild("##lobby_mod_list", ImVec2(520, 300), true);
    for (int i = 0; i < n && p->feature_get != nullptr; ++i) {
        RecompLauncherCModFeature f{};
        if (!p->feature_get(p->user, i, &f)) continue;
        if (f.hidden_when_disabled && !f.enabled) continue;
        ++listed;
        ImGui::PushID(f.package_id);
        ImGui::PushID(f.id);
        bool on = f.enabled != 0;
        if (ImGui::Checkbox("##en", &on) && p->feature_enable != nullptr) {
            if (p->feature_enable(p->user, f.package_id, f.id, on ? 1 : 0)) {
                if (np->plan_changed != nullptr) np->plan_changed(np->user);
            } else {
                mod_note_error(m);
            }
        }
        if (f.diagnostic[0] != '\0') {
            ImGui::SameLine();
            colored(th.warn, "!");
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", f.diagnostic);
        }
        ImGui::SameLine();
        ImGui::TextUnformatted(f.name);
        if (f.package_name[0] != '\0' || f.package_id[0] != '\0' || f.package_version[0] != '\0') {
            char line[192];
            std::snprintf(line, sizeof line, "(%s %s)",
                          f.package_name[0] != '\0' ? f.package_name : f.package_id,
                          f.package_version);
            ImGui::SameLine();
            colored(th.text_muted, line);
        }
        if (f.enabled && p->feature_option_get != nullptr) {
            ImGui::Indent(24);
            for (int k = 0;; ++k) {
                RecompLauncherCModOption o{};
                if (!p->feature_option_get(p->user, f.package_id, f.id, k, &o)) break;
                draw_mod_feature_option(m, f, o);
            }
            ImGui::Unindent(24);
        }
        ImGui::PopID();
        ImGui::PopID();
        ImGui::Separator();
    }
    if (listed == 0)
        ImGui::TextUnformatted(n == 0 ? "No mod features installed."
                                      : "No mods enabled \xE2\x80\x94 vanilla match.");
    ImGui::EndChild();
}

void draw_guest_plan(LauncherModel* m, const LauncherTheme& th,
                     const RecompLauncherCNetplayCallbacks* np) {
    const int count = np->lobby_mod_count != nullptr ? np->lobby_mod_count(np->user) : 0;
    const int missing = np->missing_mod_count != nullptr ? np->missing_mod_count(np->user) : 0;
    const int progress = np->download_progress != nullptr ? np->download_progress(np->user) : -1;
    bool other_image = false;
    int entries = 0;
    ImGui::BeginChild("##lobby_plan_list", ImVec2(520, 260), true);
    for (int i = 0; i < count && np->plan_entry_get != nullptr; ++i) {
        RecompLauncherCNetplayPlanEntry e{};
        if (!np->plan_entry_get(np->user, i, &e)) continue;
        e.detail[sizeof e.detail - 1] = '\0';
        e.name[sizeof e.name - 1] = '\0';
        e.status[sizeof e.status - 1] = '\0';
        ++entries;
        if (e.installed)
            colored(th.ok, "OK");
        else
            colored(th.warn, "--");
        ImGui::SameLine();
        ImGui::TextUnformatted(e.name);
        ImGui::SameLine();
        char line[256];
        std::snprintf(line, sizeof line, "%s%s%s%s", e.detail, e.installed ? "" : "  \xE2\x80\x94 ",
                      e.installed ? "" : (e.status[0] != '\0' ? e.status : "not installed"),
                      e.builtin ? "  [built-in]" : "");
        colored(th.text_muted, line);
        if (!e.installed && std::strstr(e.status, "image") != nullptr) other_image = true;
    }
    if (entries == 0)
        ImGui::TextUnformatted("The host has not enabled any mods \xE2\x80\x94 vanilla match.");
    ImGui::EndChild();
    if (missing > 0) {
        char line[128];
        std::snprintf(line, sizeof line,
                      "%d mod(s) unavailable. The match cannot start until they are.", missing);
        colored(th.warn, line);
        if (other_image)
            colored_wrapped(th.warn,
                            "One or more mods target a different dump of this game than yours. "
                            "Downloading will not help \xE2\x80\x94 the host and you need the "
                            "same disc image.");
        colored_wrapped(th.text_muted, "Downloading runs the host's code on your machine. Only "
                                       "accept mods from a host you trust.");
        // Nothing is fetched until the player asks for it here.
        if (progress >= 0 && progress <= 99) {
            ImGui::ProgressBar(progress / 100.0f, ImVec2(320, 0));
            ImGui::SameLine();
            if (ImGui::Button("Cancel", ImVec2(100, 0)) && np->download_cancel != nullptr)
                np->download_cancel(np->user);
        } else if (ImGui::Button("Download from host", ImVec2(200, 0))) {
            if (np->download_start == nullptr || np->download_start(np->user) != 0)
                lm_set(m->mods_status, "Could not start the download \xE2\x80\x94 ask the host "
                                       "to re-open the lobby, or install the mods manually.");
            else
                m->mods_status[0] = '\0';
        }
        char error[160] = {};
        if (np->transfer_error != nullptr && np->transfer_error(np->user, error, sizeof error)) {
            error[sizeof error - 1] = '\0';
            if (error[0] != '\0') {
                char line2[192];
                std::snprintf(line2, sizeof line2, "Transfer failed: %s", error);
                colored(th.warn, line2);
            }
        }
    } else if (entries > 0) {
        colored(th.ok, "You have every mod this lobby needs.");
    }
}

void draw_lobby_mods(LauncherModel* m, const LauncherTheme& th,
                     const RecompLauncherCNetplayCallbacks* np, bool is_host) {
    if (m->mod_provider == nullptr) return;
    if (!begin_flag_popup("Lobby Mods", m->np_lobby_mods_open)) return;
    colored(th.text_muted,
            is_host ? "Everyone in this lobby runs the mods you pick here."
                    : "The host picks this lobby's mods. You will run this set when the match "
                      "starts.");
    if (is_host)
        draw_host_mod_list(m, th, np);
    else
        draw_guest_plan(m, th, np);
    if (m->mods_status[0] != '\0') colored(th.warn, m->mods_status);
    if (ImGui::Button("Close", ImVec2(120, 0))) {
        m->np_lobby_mods_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void help_button(const char* id, const char* text) {
    ImGui::SameLine();
    const float side = ImGui::GetFrameHeight();
    ImGui::Button(id, ImVec2(side, side));
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

void frames_field(const char* id, int* value, int low, int high, bool enabled,
                  void (*set)(void*, int), void* user) {
    if (!enabled) ImGui::BeginDisabled();
    ImGui::SetNextItemWidth(140);
    if (ImGui::InputInt(id, value, 1)) {
        *value = std::clamp(*value, low, high);
        if (set != nullptr) set(user, *value);
    }
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        *value = std::clamp(*value, low, high);
        if (set != nullptr) set(user, *value);
    }
    if (!enabled) ImGui::EndDisabled();
}

void draw_lobby_settings(LauncherModel* m, const LauncherTheme& th,
                         const RecompLauncherCNetplayCallbacks* np) {
    if (!begin_flag_popup("Lobby Settings", m->np_lobby_settings_open)) return;
    bool rollback_off =
        !(np->rollback_enabled_get != nullptr ? np->rollback_enabled_get(np->user) != 0
                                              : m->np_rollback_enabled != 0);
    if (ImGui::Checkbox("Disable Rollback", &rollback_off)) {
        m->np_rollback_enabled = rollback_off ? 0 : 1;
        if (np->rollback_enabled_set != nullptr)
            np->rollback_enabled_set(np->user, m->np_rollback_enabled);
    }
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Off (default): invent missing remote inputs and correct with rollback "
                          "episodes (match_caps.rollback=1).\n\nOn: force delay-sync for the "
                          "match. Manual Input Prediction is locked out; only Input Delay "
                          "applies.");
    ImGui::TextUnformatted("Manual Input Delay");
    ImGui::SameLine();
    colored(th.text_muted, "(frames)");
    ImGui::SameLine();
    bool manual = m->np_input_delay_manual != 0;
    if (ImGui::Checkbox("##manual_input_delay", &manual)) m->np_input_delay_manual = manual;
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Off (default): at match start the host sets input delay from the "
                          "highest peer latency in the lobby.\n\nOn: use the frame value to the "
                          "right for every player.");
    ImGui::SameLine();
    frames_field("##lobby_input_delay", &m->np_input_delay, 2, 20, m->np_input_delay_manual != 0,
                 np->input_delay_set, np->user);
    help_button(
        "?##input_delay_help",
        "Committed input delay D (send lead / buffer).\n\nWith rollback (Disable Rollback off), "
        "auto D from max peer RTT (\xC2\xA7"
        "59/\xC2\xA7"
        "60 WAN-aware):\n  0\xE2\x80\x93"
        "50 ms "
        "\xE2\x86\x92 3, 50\xE2\x80\x93"
        "80 \xE2\x86\x92 4, 80\xE2\x80\x93"
        "120 \xE2\x86\x92 6,\n"
        "  120\xE2\x80\x93"
        "160 \xE2\x86\x92 7, then steps up (floor 3).\nForced TURN floors at 6 "
        "(lobby RTT underestimates the relay path).\n\nWith delay-sync (Disable Rollback on), "
        "auto D covers one-way RTT at 60 Hz plus a 3-frame jitter pad:\n  D = ceil(RTT_ms / "
        "33.3) + 3  (min 3, max 20)\n\nToo low stalls when packets arrive late. Too high adds "
        "input lag for everyone.");
    const bool rollback = m->np_rollback_enabled != 0;
    if (!rollback) ImGui::BeginDisabled();
    ImGui::TextUnformatted("Manual Input Prediction");
    ImGui::SameLine();
    colored(th.text_muted, "(frames)");
    ImGui::SameLine();
    bool manual_p = m->np_input_prediction_manual != 0;
    if (ImGui::Checkbox("##manual_input_prediction", &manual_p))
        m->np_input_prediction_manual = manual_p;
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("Rollback invent runway P. Off (default): host sets P from peer RTT at "
                          "match start. On: use the frame value to the right.\n\nLocked when "
                          "Disable Rollback is on (delay-sync).");
    ImGui::SameLine();
    frames_field("##lobby_input_prediction", &m->np_input_prediction, 2, 16,
                 m->np_input_prediction_manual != 0, np->input_prediction_set, np->user);
    help_button("?##input_prediction_help",
                "How far ahead of the remote tip a peer may invent hold-last inputs before "
                "stalling (phase_lock).\n\nTip: prediction should be 4 + delay.\n\nAuto "
                "(checkbox off): P = 4 + D (clamped 6..16).\nManual: keep the same relationship "
                "unless you are deliberately tuning.\n\nOutside this window the fast peer "
                "freezes until the buffer refills; sustained freezes raise delay.");
    if (!rollback) ImGui::EndDisabled();
    if (launcher_model_multitap_analog_available(m)) {
        bool analog = np->multitap_analog_get != nullptr ? np->multitap_analog_get(np->user) != 0
                                                         : m->settings.multitap_analog != 0;
        if (ImGui::Checkbox("Multitap analog (hack)", &analog)) {
            m->settings.multitap_analog = analog ? 1 : 0;
            if (np->multitap_analog_set != nullptr) np->multitap_analog_set(np->user, analog);
        }
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("Host-enforced DualShock sticks on multitap tap seats for this match "
                              "(match_caps.multitap_analog). Off = faithful digital taps. Peers "
                              "apply the host setting at launch.");
    }
    if (ImGui::Button("Close", ImVec2(120, 0))) {
        m->np_lobby_settings_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

} // namespace

void draw_netplay_room_modal(LauncherModel* m, const LauncherTheme& th) {
    const RecompLauncherCNetplayCallbacks* np = np_table(m);
    if (np == nullptr) return;
    if (np->room_poll != nullptr) np->room_poll(np->user);
    np_ingest_last_error(m, np);
    if (np->launch_pending != nullptr && np->launch_pending(np->user)) np_try_launch(m);
    const bool open = np->in_room != nullptr ? np->in_room(np->user) != 0 : m->np_lan_room != 0;
    if (!open) {
        m->np_lan_room = 0;
        m->np_lobby_settings_open = 0;
        m->np_lobby_mods_open = 0;
        if (ImGui::IsPopupOpen("LOBBY") && ImGui::BeginPopupModal("LOBBY")) {
            ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
        return;
    }
    if (!ImGui::IsPopupOpen("LOBBY")) ImGui::OpenPopup("LOBBY");
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2),
                            ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(640, 0));
    if (!ImGui::BeginPopupModal("LOBBY", nullptr,
                                ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize))
        return;
    draw_connection_block(m, th, np);
    draw_mods_line(m, th);
    if (m->np_lobby_status[0] != '\0') colored(th.warn, m->np_lobby_status);
    const RoomSeats r = gather_seats(m, np);
    draw_seats(m, th, np, r);
    draw_mod_readiness(m, th, np, r);
    draw_swaps(th, np);
    ImGui::Spacing();
    draw_button_row(m, th, np, r);
    draw_lobby_mods(m, th, np, r.is_host);
    draw_lobby_settings(m, th, np);
    ImGui::EndPopup();
}
