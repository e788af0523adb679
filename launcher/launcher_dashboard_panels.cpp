// The dashboard's panels: the game with its art and verdict, the player cards with their input
// sources, the memory cards (or battery save and password of other consoles), the online name
// and the transfer paks.
#include "setup/launcher_binds.h"
#include "launcher/imgui_compat.h"
#include "launcher/launcher_assets.h"
#include "launcher/launcher_backend.h"
#include "launcher/launcher_card_manage.h"
#include "launcher/launcher_cards.h"
#include "launcher/launcher_colors.h"
#include "launcher/launcher_file_browser.h"
#include "launcher/launcher_panel_rules.h"
#include "launcher/launcher_panels.h"
#include "launcher/launcher_settings_content.h"
#include "launcher/launcher_ui.h"
#include "launcher/launcher_widgets.h"
#include "setup/launcher_input_sources.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

int g_tpak_open_req = -1;

namespace {

const char* const kSramPatterns[] = {"*.srm", "*.sav"};

bool s_pw_editing = false;
char s_pw_buf[128] = {};

bool nonempty(const char* s) {
    return s != nullptr && s[0] != '\0';
}

const char* noun_of(const LauncherModel* m) {
    return nonempty(m->media_noun) ? m->media_noun : "ROM";
}

const char* file_part(const char* path) {
    const char* name = path;
    for (const char* s = path; *s != '\0'; ++s)
        if (*s == '/' || *s == '\\') name = s + 1;
    return name;
}

bool psx(const LauncherModel* m) {
    return launcher_profile_is(m, "psx");
}

void muted(const LauncherTheme& th, const char* text) {
    ImGui::TextColored(theme_vec(th.text_muted), "%s", text);
}

// The cartridge drawing that stands in for missing box art.
void draw_art_placeholder(const LauncherTheme& th, float art_h) {
    const float avail = ImGui::GetContentRegionAvail().x;
    const float bw = std::min(avail, 0.72f * art_h);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const ImVec2 a(p.x + (avail - bw) / 2, p.y), b(a.x + bw, a.y + art_h);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(a, b, theme_col(th.surface_raised), 6);
    dl->AddRect(a, b, theme_col(th.border), 6);
    const float v = 0.52f * bw, h = 1.04f * v;
    const ImVec2 c0((a.x + b.x - v) / 2, (a.y + b.y - h) / 2), c1(c0.x + v, c0.y + h);
    dl->AddRectFilled(c0, c1, theme_col(th.accent_dark), 0.1f * v);
    for (float left : {0.2f, 0.44f, 0.68f})
        dl->AddRectFilled(ImVec2(c0.x + left * v, c0.y - 0.052f * v),
                          ImVec2(c0.x + (left + 0.12f) * v, c0.y + 0.104f * v),
                          theme_col(th.accent), 0.03f * v);
    dl->AddRectFilled(ImVec2(c0.x + 0.16f * v, c0.y + 0.312f * v),
                      ImVec2(c1.x - 0.16f * v, c1.y - 0.1664f * v), theme_col(th.surface),
                      0.04f * v);
    ImGui::Dummy(ImVec2(avail, art_h));
}

void draw_art(const LauncherModel* m, const LauncherTheme& th) {
    float reserve = launcher_model_disc_based(m) ? 318 : 198;
    if (m->has_sram) reserve += 96;
    if (nonempty(m->password_text_path)) reserve += 96;
    if (m->msu1_offer_open) reserve += 198;
    const float art_h = std::clamp(ImGui::GetContentRegionAvail().y - reserve, 248.0f, 368.0f);
    const LauncherTexture& t = g_boxart;
    if (t.id != 0 && t.width > 0 && t.height > 0) {
        const float avail = ImGui::GetContentRegionAvail().x;
        float w = art_h * t.width / t.height, h = art_h;
        if (w > avail) {
            h = h * avail / w;
            w = avail;
        }
        const ImVec2 p = ImGui::GetCursorScreenPos();
        const ImVec2 a(p.x + (avail - w) / 2, p.y), b(a.x + w, a.y + h);
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddImageRounded(launcher_compat::texture_ref(t.id), a, b, ImVec2(0, 0), ImVec2(1, 1),
                            IM_COL32_WHITE, 4);
        dl->AddRect(a, b, theme_col(th.border), 4, 0, 1);
        ImGui::Dummy(ImVec2(avail, h));
    } else {
        draw_art_placeholder(th, art_h);
    }
    ImGui::Dummy(ImVec2(0, 10));
}

void draw_media_verdict_line(const LauncherModel* m, const LauncherTheme& th) {
    bool good = false;
    const std::string text = launcher_media_verdict_text(m, &good);
    const float h = ImGui::GetTextLineHeight();
    const float w = h + 6 + ImGui::CalcTextSize(text.c_str()).x;
    const float shift = (ImGui::GetContentRegionAvail().x - w) / 2;
    if (shift > 0) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + shift);
    state_mark(good, th);
    ImGui::SameLine(0, 6);
    ImGui::TextColored(theme_vec(good ? th.ok : th.warn), "%s", text.c_str());
}

void draw_msu1_block(LauncherModel* m, const LauncherTheme& th) {
    ImGui::Dummy(ImVec2(0, 10));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, theme_vec(th.surface_raised));
    ImGui::PushStyleColor(ImGuiCol_Border, theme_vec(th.warn));
    grow_child_begin("msu1_patch_block", 0, true);
    ImGui::TextColored(theme_vec(th.warn), "MSU-1 patch available");
    ImGui::PushTextWrapPos(0.0f);
    muted(th, nonempty(m->msu1_patch_note)
                  ? m->msu1_patch_note
                  : "An MSU-1 patch exists for this game. Patch a copy beside your ROM (the "
                    "original is never modified)?");
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 8));
    if (ImGui::Button("Patch ROM", ImVec2(-1, 32))) launcher_model_apply_msu1_patch(m);
    ImGui::Dummy(ImVec2(0, th.space_xs));
    if (ImGui::Button("Skip (Play Unpatched)", ImVec2(-1, 32))) launcher_model_skip_msu1_patch(m);
    grow_child_end();
    ImGui::PopStyleColor(2);
}

bool sram_exists(const LauncherModel* m) {
    if (!nonempty(m->sram_path)) return false;
    FILE* f = std::fopen(m->sram_path, "rb");
    if (f == nullptr) return false;
    const bool sized = std::fseek(f, 0, SEEK_END) == 0 && std::ftell(f) >= 0;
    std::fclose(f);
    return sized;
}

// The file name cut at its end to the room, with "…" (only "…" when no prefix fits).
std::string cut_right(const char* name, float room) {
    if (room <= 0 || ImGui::CalcTextSize(name).x <= room) return name;
    std::string text = name;
    while (!text.empty()) {
        text.pop_back();
        while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80)
            text.pop_back();
        if (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0xC0)
            text.pop_back();
        if (ImGui::CalcTextSize((text + "\xE2\x80\xA6").c_str()).x <= room) break;
    }
    return text + "\xE2\x80\xA6";
}

void draw_password_row(LauncherModel* m, const LauncherTheme& th) {
    const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
    const char* label = nonempty(m->password_save_label)   ? m->password_save_label
                        : nonempty(m->password_text_label) ? m->password_text_label
                                                           : "Password";
    settings_row_label(label, th);
    ImGui::SameLine(0, th.space_lg);
    if (s_pw_editing) {
        ImGui::SetNextItemWidth(
            std::max(80.0f, ImGui::GetContentRegionAvail().x - 168 - 2 * th.space_sm));
        ImGui::InputText("##pwedit", s_pw_buf, sizeof s_pw_buf);
        ImGui::SameLine(0, th.space_sm);
        if (ImGui::Button("Save", ImVec2(84, 30))) {
            launcher_model_password_commit(m, s_pw_buf);
            s_pw_editing = false;
        }
        ImGui::SameLine(0, th.space_sm);
        if (ImGui::Button("Cancel", ImVec2(84, 30))) s_pw_editing = false;
        return;
    }
    if (m->password_text[0] != '\0')
        ImGui::TextUnformatted(m->password_text);
    else
        muted(th, "(Not set)");
    ImGui::SameLine(right - 84);
    if (ImGui::Button("Edit", ImVec2(84, 30))) {
        std::snprintf(s_pw_buf, sizeof s_pw_buf, "%s", m->password_text);
        s_pw_editing = true;
    }
}

void draw_sram_row(LauncherModel* m, const LauncherTheme& th) {
    const float start = ImGui::GetCursorPosX();
    const float right = start + ImGui::GetContentRegionAvail().x;
    const bool exists = sram_exists(m);
    settings_row_label("Save", th);
    ImGui::SameLine(start + 76);
    if (exists) {
        const float room = ImGui::GetContentRegionAvail().x - (th.space_sm + 168) - th.space_md;
        ImGui::TextUnformatted(cut_right(file_part(m->sram_path), room).c_str());
    } else {
        muted(th, "no save yet");
    }
    ImGui::SameLine(right - (168 + th.space_sm));
    if (ImGui::Button("Import", ImVec2(84, 30)))
        request_path_pick(
            m, kPathPickOpen, "Import SRAM save", kSramPatterns, 2, "Battery save (.srm .sav)",
            [](LauncherModel* model, const char* path, int) {
                launcher_model_import_sram(model, path);
            },
            0);
    ImGui::SameLine(0, th.space_sm);
    if (!exists) ImGui::BeginDisabled();
    if (ImGui::Button("Clear", ImVec2(84, 30))) launcher_model_clear_sram(m);
    if (!exists) ImGui::EndDisabled();
}

void draw_pad_modes(LauncherModel* m, const LauncherTheme& th, int i, float card_w) {
    static const LauncherPadMode kDefaultModes[2] = {{1, {}, 0, 0}, {2, {}, 0, 0}};
    static const char* const kDefaultLabels[2] = {"Analog", "D-Pad"};
    const LauncherSystemProfile* p = m->profile;
    const bool listed = p != nullptr && p->pad_modes != nullptr && p->pad_mode_count > 0;
    const int k = listed ? std::min(p->pad_mode_count, 8) : 2;
    const bool locked = m->settings.player_source[i] == kLmSourceKeyboard && !listed;
    const float w = (card_w - 4 * (k - 1)) / k;
    for (int j = 0; j < k; ++j) {
        const int id = listed ? p->pad_modes[j].id : kDefaultModes[j].id;
        char label[32];
        if (listed)
            std::snprintf(label, sizeof label, "Mode %d", id);
        else
            std::snprintf(label, sizeof label, "%s", kDefaultLabels[j]);
        if (j > 0) ImGui::SameLine(0, 4);
        ImGui::PushID(j);
        if (locked && id == 1) {
            ImGui::PushStyleColor(ImGuiCol_Button, theme_vec(th.control));
            ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(th.text_muted));
            ImGui::BeginDisabled();
            ImGui::Button(label, ImVec2(w, 28));
            ImGui::EndDisabled();
            ImGui::PopStyleColor(2);
        } else {
            const bool current = m->settings.pad_mode[i] == id;
            ImGui::PushStyleColor(ImGuiCol_Button, theme_vec(current ? th.accent : th.control));
            ImGui::PushStyleColor(ImGuiCol_ButtonHovered,
                                  theme_vec(current ? th.accent : th.control_hover));
            ImGui::PushStyleColor(ImGuiCol_ButtonActive, theme_vec(th.accent));
            ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(current ? th.on_accent : th.text));
            if (ImGui::Button(label, ImVec2(w, 28))) launcher_model_set_pad_mode(m, i, id);
            ImGui::PopStyleColor(4);
        }
        ImGui::PopID();
    }
    ImGui::Dummy(ImVec2(0, 6));
}

// The connection mark doubles as the quick source switch: none, keyboard, gamepad in turn.
void draw_connection(LauncherModel* m, const LauncherTheme& th, int i, float half) {
    const int source = m->settings.player_source[i];
    // A gamepad source is connected only while its pad is there.
    const bool pad_missing = source == 2 && !launcher_pad_connected(m->pad_instance_id[i]);
    const bool on = source != 0 && !pad_missing;
    const char* text = on ? "connected" : pad_missing ? "no gamepad" : "not assigned";
    const float tw = ImGui::CalcTextSize(text).x;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float x = p.x + std::max(0.0f, (half - (tw + 18)) / 2);
    const float y = p.y + (32 - ImGui::GetTextLineHeight()) / 2;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 c(x + 5, y + ImGui::GetTextLineHeight() / 2);
    if (on)
        dl->AddCircleFilled(c, 5, theme_col(th.ok));
    else
        dl->AddCircle(c, 5, theme_col(th.text_muted), 0, 1.5f);
    dl->AddText(ImVec2(x + 18, y), theme_col(on ? th.ok : th.text_muted), text);
    if (ImGui::InvisibleButton("##connection", ImVec2(half, 32)))
        launcher_model_cycle_player_src(m, i);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "Click to switch the input source.");
}

void draw_player_card(LauncherModel* m, const LauncherTheme& th, int i, float card_w) {
    char id[24];
    std::snprintf(id, sizeof id, "pc%d", i);
    grow_child_begin(id, card_w, false);
    std::snprintf(id, sizeof id, "player%d", i);
    grow_child_begin(id, card_w, true);
    const float inner = ImGui::GetContentRegionAvail().x;
    char title[48];
    std::snprintf(title, sizeof title, "PLAYER %d", i + 1);
    // The netplay seat needs the host's netplay table, which this host never passes.
    if (i == 0 && m->netplay_enabled && m->netplay != nullptr)
        std::snprintf(title, sizeof title, "PLAYER %d / NETPLAY", 1);
    eyebrow(title);
    const LauncherTexture& pad =
        m->profile == nullptr || m->profile->pad_image_analog == nullptr ? g_pad
        : (m->validate_pad_modes == 0 && m->default_pad_mode == 2)       ? g_pad_digital
                                                                         : g_pad_analog;
    image_fit_centered(pad, 120, 78, inner);
    ImGui::Dummy(ImVec2(0, 6));
    if (m->offer_pad_modes == 1 && m->validate_pad_modes == 1) draw_pad_modes(m, th, i, inner);
    ImGui::SetNextItemWidth(inner);
    if (ImGui::BeginCombo("##src", launcher_model_player_src_label(m, i))) {
        draw_source_selectables(m, i);
        ImGui::EndCombo();
    }
    ImGui::Dummy(ImVec2(0, 4));
    const float half = (inner - th.space_sm) / 2;
    if (ImGui::Button("Configure", ImVec2(half, 32))) launcher_model_open_config(m, i);
    ImGui::SameLine(0, th.space_sm);
    draw_connection(m, th, i, half);
    grow_child_end();
    grow_child_end();
}

void draw_memcard_slot(LauncherModel* m, const LauncherTheme& th, int s, float card_w, bool fill) {
    char id[16];
    std::snprintf(id, sizeof id, "mcc%d", s);
    if (fill)
        ImGui::BeginChild(id, ImVec2(card_w, ImGui::GetContentRegionAvail().y), false);
    else
        grow_child_begin(id, card_w, false);
    std::snprintf(id, sizeof id, "mcp%d", s);
    if (fill)
        ImGui::BeginChild(id, ImVec2(card_w, 0), true, ImGuiWindowFlags_NoScrollbar);
    else
        grow_child_begin(id, card_w, true);
    const bool enabled = m->settings.memcard_enabled[s] != 0;
    const int blocks = launcher_memcard_blocks(m, s);
    const float avail_w = ImGui::GetContentRegionAvail().x;
    float pic_h = 108;
    if (fill)
        pic_h = std::clamp(
            std::min(avail_w * 0.5f * 1.1081081f, ImGui::GetContentRegionAvail().y - 110), 92.0f,
            200.0f);
    const ImVec2 top = ImGui::GetCursorPos();
    if (g_memcard.id != 0 && g_memcard.height > 0)
        ImGui::Image(launcher_compat::texture_ref(g_memcard.id),
                     ImVec2(pic_h * g_memcard.width / g_memcard.height, pic_h));
    else
        ImGui::Dummy(ImVec2(0.902439f * pic_h, pic_h));
    const ImVec2 after_pic = ImGui::GetCursorPos();
    const float x = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x + 14;
    ImGui::SetCursorPos(ImVec2(x, top.y));
    bool on = enabled;
    if (ImGui::Checkbox("Enabled", &on)) launcher_model_toggle_memcard(m, s);
    ImGui::SetCursorPos(ImVec2(x, top.y + ImGui::GetFrameHeight() + 10));
    char name[40];
    if (m->settings.memcard_path[s][0] != '\0')
        std::snprintf(name, sizeof name, "%s", file_part(m->settings.memcard_path[s]));
    else
        std::snprintf(name, sizeof name, "Memory Card %d", s + 1);
    ImGui::TextColored(theme_vec(enabled ? th.accent : th.text_muted), "%s", name);
    ImGui::SetCursorPos(
        ImVec2(x, top.y + ImGui::GetFrameHeight() + 10 + ImGui::GetTextLineHeight() + 6));
    muted(th, launcher_memcard_usage_text(blocks).c_str());
    if (blocks < 0 && ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", "This card has not been read yet, so its usage is unknown.");
    ImGui::SetCursorPos(ImVec2(after_pic.x, after_pic.y + 14));
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * (enabled ? 1.0f : 0.4f));
    const float q = std::min(18.0f, (ImGui::GetContentRegionAvail().x - 56) / 15);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (int b = 0; b < 15; ++b) {
        const ImVec2 a(p.x + b * (q + 4), p.y), z(a.x + q, a.y + q);
        // An unread card shows no block as used: its squares stay empty.
        const bool used = m->memcard_inspected[s] && (m->memcard_used_mask[s] & (1u << b)) != 0;
        dl->AddRectFilled(a, z, ImGui::GetColorU32(theme_vec(used ? th.accent : th.control)), 3);
        dl->AddRect(a, z, ImGui::GetColorU32(theme_vec(th.border)), 3);
    }
    ImGui::Dummy(ImVec2(15 * q + 56, q));
    ImGui::Dummy(ImVec2(0, fill ? std::max(16.0f, ImGui::GetContentRegionAvail().y - 32) : 16));
    ImGui::PushID(s);
    draw_card_file_buttons(m, th, s);
    ImGui::PopID();
    ImGui::PopStyleVar();
    if (fill) {
        ImGui::EndChild();
        ImGui::EndChild();
    } else {
        grow_child_end();
        grow_child_end();
    }
}

const char* tpak_title(const LauncherModel* m, int i) {
    // The inspection record begins with the cartridge's title text.
    static char title[64];
    std::memcpy(title, m->tpak_info[i].bytes, sizeof title - 1);
    title[sizeof title - 1] = '\0';
    return title;
}

int tpak_colour(const LauncherModel* m, int i) {
    const int c = m->tpak_info[i].bytes[sizeof m->tpak_info[i].bytes - 1];
    return m->settings.tpak_rom_path[i][0] != '\0' && m->tpak_info_valid[i] && c >= 1 && c <= 4 ? c
                                                                                                : 0;
}

} // namespace

void draw_save_row(LauncherModel* m, const LauncherTheme& th) {
    if (nonempty(m->password_text_path) || nonempty(m->password_save_path)) {
        draw_password_row(m, th);
        if (m->has_sram != 1) return;
        ImGui::Dummy(ImVec2(0, 4));
    }
    if (m->has_sram) draw_sram_row(m, th);
}

void draw_source_selectables(LauncherModel* m, int p) {
    const int src = m->settings.player_source[p];
    const bool is_psx = psx(m);
    if (ImGui::Selectable("None", src == kLmSourceNone)) {
        launcher_model_set_source(m, p, kLmSourceNone, 0, nullptr, nullptr);
        if (is_psx) launcher_binds_refresh(m);
    }
    if (p == 0 && m->offer_mouse) {
        if (ImGui::Selectable("Keyboard + Mouse",
                              src == kLmSourceKeyboard && m->settings.mouse_enabled != 0))
            launcher_model_set_mouse_source(m, 1);
        if (ImGui::Selectable("Keyboard",
                              src == kLmSourceKeyboard && m->settings.mouse_enabled == 0))
            launcher_model_set_mouse_source(m, 0);
    } else if (ImGui::Selectable("Keyboard", src == kLmSourceKeyboard)) {
        launcher_model_set_source(m, p, kLmSourceKeyboard, 0, nullptr, nullptr);
        if (is_psx) launcher_binds_refresh(m);
    }
    const std::vector<PadCandidate> list = launcher_pad_candidates(m, p, g_pads, 8);
    if (list.empty()) {
        ImGui::BeginDisabled();
        ImGui::Selectable("(no gamepad connected)", false);
        ImGui::EndDisabled();
        return;
    }
    for (size_t k = 0; k < list.size(); ++k) {
        const PadCandidate& c = list[k];
        ImGui::PushID(static_cast<int>(k));
        if (c.disabled) ImGui::BeginDisabled();
        const bool chosen = ImGui::Selectable(launcher_pad_candidate_text(c).c_str(), c.selected);
        if (c.disabled) ImGui::EndDisabled();
        ImGui::PopID();
        if (!chosen || c.disabled) continue;
        launcher_model_set_source(m, p, kLmSourceGamepad, c.instance_id, c.name.c_str(),
                                  c.guid.c_str());
        if (is_psx) {
            launcher_binds_apply_psx_pad_profile(m, p);
            launcher_binds_refresh(m);
        }
    }
}

void draw_tpak_tile(LauncherModel* m, const LauncherTheme& th, int i) {
    char caption[32];
    std::snprintf(caption, sizeof caption, "TRANSFER PAK %d", i + 1);
    eyebrow(caption);
    const float w = ImGui::GetContentRegionAvail().x;
    const ImVec2 at = ImGui::GetCursorPos();
    image_fit_centered(g_cart[tpak_colour(m, i)], 60, 66, w);
    ImGui::SetCursorPos(at);
    if (ImGui::InvisibleButton("cart_hit", ImVec2(std::max(1.0f, w), 66))) g_tpak_open_req = i;
    const bool rom = m->settings.tpak_rom_path[i][0] != '\0';
    const char* name = !rom ? "Empty"
                       : m->tpak_info_valid[i] && tpak_title(m, i)[0] != '\0'
                           ? tpak_title(m, i)
                           : file_part(m->settings.tpak_rom_path[i]);
    const float tw = ImGui::CalcTextSize(name).x;
    if (tw < w) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (w - tw) / 2);
    ImGui::TextColored(theme_vec(rom ? th.text : th.text_muted), "%s", name);
    ImGui::Dummy(ImVec2(0, 4));
    if (ImGui::Button(rom ? "Configure" : "Insert...", ImVec2(-1, 28))) g_tpak_open_req = i;
}

void panel_game_draw(LauncherModel* m, const LauncherTheme* thp) {
    const LauncherTheme& th = *thp;
    if (g_game_fill_h)
        launcher_compat::begin_child_bordered("game", ImVec2(0, 0));
    else
        grow_child_begin("game", 0, true);
    draw_art(m, th);
    const float w = ImGui::GetContentRegionAvail().x;
    if (launcher_model_disc_based(m))
        draw_verdict_block(m, th, w);
    else
        draw_media_verdict_line(m, th);
    ImGui::Dummy(ImVec2(0, 10));
    if (ImGui::BeginTable("meta", 2, ImGuiTableFlags_SizingStretchProp)) {
        ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76);
        ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
        const auto meta = [&](const char* key, const char* value) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            settings_row_label(key, th);
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(value);
        };
        if (!launcher_model_disc_based(m) && nonempty(m->region)) meta("Region", m->region);
        meta("File", m->media_display_name);
        ImGui::EndTable();
    }
    ImGui::Dummy(ImVec2(0, 12));
    char change[32], title[48];
    std::snprintf(change, sizeof change, "Change %s", noun_of(m));
    std::snprintf(title, sizeof title, "Select %s", noun_of(m));
    if (ImGui::Button(change, ImVec2(-1, 34))) {
        const LauncherSystemProfile* p = m->profile;
        const bool listed =
            p != nullptr && p->file_patterns != nullptr && p->file_pattern_count > 0;
        request_file_picker(m, kPickGameMedia, title, listed ? p->file_patterns : nullptr,
                            listed ? p->file_pattern_count : 0,
                            listed ? p->file_type_text : nullptr, false);
    }
    if (m->msu1_offer_open == 1) draw_msu1_block(m, th);
    if (m->has_sram || nonempty(m->password_text_path) || nonempty(m->password_save_path)) {
        ImGui::Dummy(ImVec2(0, 8));
        ImGui::PushStyleColor(ImGuiCol_Separator, theme_vec(th.border));
        ImGui::Separator();
        ImGui::PopStyleColor();
        ImGui::Dummy(ImVec2(0, 6));
        draw_save_row(m, th);
    }
    if (g_game_fill_h)
        ImGui::EndChild();
    else
        grow_child_end();
}

void panel_controller_draw(LauncherModel* m, const LauncherTheme* thp) {
    if (m->hide_controller_panel) return;
    const LauncherTheme& th = *thp;
    const int n = std::clamp(launcher_model_visible_player_count(m), 1, 8);
    const float gap = th.space_md;
    const CardGrid grid = launcher_player_card_grid(ImGui::GetContentRegionAvail().x, gap, n);
    for (int i = 0; i < n; ++i) {
        if (i % grid.columns == 0) {
            if (i > 0) ImGui::Dummy(ImVec2(0, gap));
        } else {
            ImGui::SameLine(0, gap);
        }
        draw_player_card(m, th, i, grid.card_width);
    }
}

void panel_identity_draw(LauncherModel* m, const LauncherTheme* thp) {
    card_begin("identity");
    eyebrow("ONLINE");
    ImGui::TextUnformatted("Player name");
    ImGui::SetNextItemWidth(-1);
    ImGui::InputTextWithHint("##identity_name", "console default", m->settings.online_name,
                             sizeof m->settings.online_name);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", "The name other players see online (the console nickname). "
                                "Leave empty for the default.");
    if (nonempty(m->identity_note)) {
        ImGui::Dummy(ImVec2(0, 4));
        ImGui::PushTextWrapPos(0.0f);
        muted(*thp, m->identity_note);
        ImGui::PopTextWrapPos();
    }
    card_end();
}

void panel_save_draw(LauncherModel* m, const LauncherTheme* thp) {
    const LauncherTheme& th = *thp;
    const int kind = m->profile != nullptr ? m->profile->save_kind : 0;
    if (kind != 2) {
        card_begin("save");
        eyebrow("SAVES");
        draw_save_row(m, th);
        card_end();
        return;
    }
    const int slots = m->profile->save_slots == 1 ? 1 : 2;
    const float gap = th.space_sm;
    const CardGrid grid = launcher_memcard_grid(ImGui::GetContentRegionAvail().x, gap, slots);
    // Cards grown to the panel's height would push the outcome line below it, out of view.
    g_save_fill_h = g_save_fill_h && ImGui::GetContentRegionAvail().y > 180 && !card_status_shown();
    for (int s = 0; s < slots; ++s) {
        if (s % grid.columns == 0) {
            if (s > 0) ImGui::Dummy(ImVec2(0, gap));
        } else {
            ImGui::SameLine(0, gap);
        }
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
        draw_memcard_slot(m, th, s, grid.card_width, g_save_fill_h);
        ImGui::PopStyleColor();
    }
    g_save_fill_h = false;
    draw_card_status(th);
}

void panel_tpak_draw(LauncherModel* m, const LauncherTheme* thp) {
    const int n = m->tpak_players;
    if (n < 1) return;
    const float gap = thp->space_sm;
    const float w = (ImGui::GetContentRegionAvail().x - (n - 1) * gap) / n;
    for (int i = 0; i < n && i < 4; ++i) {
        if (i > 0) ImGui::SameLine(0, gap);
        char id[16];
        std::snprintf(id, sizeof id, "tpc%d", i);
        grow_child_begin(id, w, false);
        std::snprintf(id, sizeof id, "tpp%d", i);
        grow_child_begin(id, w, true);
        draw_tpak_tile(m, *thp, i);
        grow_child_end();
        grow_child_end();
    }
}
