// The whole launcher screen: background, header with the view buttons, the current view's
// panels from the registry, the footer with PLAY, then the setup wizard and the dialogs.
#include "launcher/launcher_ui.h"

#include "launcher/imgui_compat.h"
#include "launcher/launcher_assets.h"
#include "launcher/launcher_panel_rules.h"
#include "launcher/launcher_card_manage.h"
#include "launcher/launcher_cards.h"
#include "launcher/launcher_colors.h"
#include "launcher/launcher_dialogs.h"
#include "launcher/launcher_file_browser.h"
#include "launcher/launcher_footer.h"
#include "launcher/launcher_mods.h"
#include "launcher/launcher_netplay.h"
#include "launcher/launcher_panels.h"
#include "launcher/launcher_setup_wizard.h"
#include "launcher/launcher_widgets.h"
#include "setup/launcher_input_sources.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Draws one frame of the launcher in immediate mode. draw_ui opens a window over the whole
// viewport, and the view number in the model picks what the body between header and footer shows.
// Views 0 to 2 take their panels by id, and a panel appears only if the profile lists it for that
// view and its offer test passes. Clicks write to the model or call its functions, and the dialogs
// come last, so a flag raised by a button is seen by them in the same frame. The two flags below
// are raised only around one panel's draw call and lowered right after it.
bool g_game_fill_h = false;
bool g_save_fill_h = false;

namespace {

// Only views 0, 1 and 2 have a list; another view, or a model without a profile, gives null. The
// lists end with a null entry instead of carrying a count, so callers test the list itself first
// and then each entry.
const char* const* panel_list(const LauncherModel* m, int view) {
    const LauncherSystemProfile* p = m->profile;
    if (p == nullptr) return nullptr;
    // The list passes through an untyped pointer, so the compiler does not check the cast below:
    // each profile field must point to an array of C strings.
    const void* list = view == 0   ? p->dashboard_panels
                       : view == 1 ? p->settings_panels
                       : view == 2 ? p->controller_panels
                                   : nullptr;
    return static_cast<const char* const*>(list);
}

// The panel of an id the view's profile list names and whose offer test passes, or null.
const LauncherPanel* listed_panel(const LauncherModel* m, int view, const char* id) {
    const char* const* ids = panel_list(m, view);
    // The first entry that matches decides; a second listing of the same id has no effect.
    for (int i = 0; ids != nullptr && ids[i] != nullptr; ++i) {
        if (std::strcmp(ids[i], id) != 0) continue;
        const LauncherPanel* panel = launcher_panel_find(id);
        return launcher_panel_available(panel, m) ? panel : nullptr;
    }
    return nullptr;
}

// The panel's id scopes its widgets, so two panels may use the same button label without sharing
// an ImGui id. The panel must not be null; callers test what listed_panel gave them.
void draw_panel(const LauncherPanel* panel, LauncherModel* m, const LauncherTheme& th) {
    ImGui::PushID(panel->id);
    panel->draw(m, &th);
    ImGui::PopID();
}

// Two vertical gradients meet at 42% of the height, from bg down to bg_alt and back to bg: in a
// viewport 1000 high they meet 420 below its top. They go to the background draw list, behind all
// windows, and show because draw_ui makes its own window transparent.
void draw_background(const LauncherTheme& th) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const ImVec2 a = vp->Pos;
    const float w = vp->Size.x, h = vp->Size.y, mid = a.y + 0.42f * h;
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    const ImU32 bg = theme_col(th.bg), alt = theme_col(th.bg_alt);
    // The four colours run clockwise from the top left corner, so equal first and second colours
    // make a purely vertical fade.
    dl->AddRectFilledMultiColor(a, ImVec2(a.x + w, mid), bg, bg, alt, alt);
    dl->AddRectFilledMultiColor(ImVec2(a.x, mid), ImVec2(a.x + w, a.y + h), alt, alt, bg, bg);
    // A tint over the top 90 pixels, fading from 10% accent to none. The lower colour is the
    // accent with zero alpha, so only the opacity changes on the way down.
    const ImU32 band = theme_col(th.accent, 0.1f), clear = theme_col(th.accent, 0.0f);
    dl->AddRectFilledMultiColor(a, ImVec2(a.x + w, a.y + 90), band, band, clear, clear);
    if (th.scanlines == 0) return;
    // Scanlines go to the foreground list and so cover windows and dialogs too. One line every 3
    // pixels makes 300 lines at a height of 900.
    ImDrawList* fg = ImGui::GetForegroundDrawList();
    for (float y = a.y; y < a.y + h; y += 3)
        fg->AddLine(ImVec2(a.x, y), ImVec2(a.x + w, y), theme_col(th.scanline), 1.0f);
}

void header_button(LauncherModel* m, const char* label, float w, int view) {
    if (ImGui::Button(label, ImVec2(w, 34))) launcher_model_set_view(m, view);
}

// Places the buttons by absolute position from the right edge, 6 below the header's top. This
// moves the layout cursor, which draw_header saves and restores around the call.
void draw_header_buttons(LauncherModel* m, float top) {
    const float right = ImGui::GetWindowContentRegionMax().x;
    if (m->view == 0) {
        const bool mods = m->mod_provider != nullptr;
        const bool assist = m->offer_assist_tools != 0;
        const bool credits = m->credits_text != nullptr && m->credits_text[0] != '\0';
        // Each flag counts as 0 or 1. With mods and credits but no assist tools n is 3, so the row
        // is 3 * 110 + 2 * 6 = 342 wide and starts that far left of the right edge. The count must
        // match the buttons shown below, or the row no longer ends at the edge.
        const int n = 1 + mods + assist + credits;
        ImGui::SetCursorPos(ImVec2(right - (110.0f * n + 6.0f * (n - 1)), top + 6));
        header_button(m, "Settings", 110, 1);
        const struct {
            bool shown;
            const char* label;
            int view;
        } more[] = {{mods, "Mods", 4}, {assist, "Assist Tools", 5}, {credits, "Credits", 6}};
        for (const auto& b : more) {
            if (!b.shown) continue;
            ImGui::SameLine(0, 6);
            header_button(m, b.label, 110, b.view);
        }
        return;
    }
    if (m->view == 3 && m->netplay_enabled) {
        // Leaves room for this button (170), the gap (6) and the Back button (110) placed below.
        ImGui::SetCursorPos(ImVec2(right - 110 - 170 - 6, top + 6));
        const char* name = m->settings.player_name;
        // An empty name would give the button an empty label, so a prompt stands in for it.
        if (ImGui::Button(name[0] != '\0' ? name : "Set player name", ImVec2(170, 34))) {
            // The current name is copied before the dialog flag is raised, so the dialog does not
            // start from an older text. A name longer than the buffer is cut and still terminated.
            std::snprintf(m->np_player_name, sizeof m->np_player_name, "%s", name);
            m->np_name_dialog_open = 1;
        }
    }
    ImGui::SetCursorPos(ImVec2(right - 110, top + 6));
    header_button(m, "< Back", 110, 0);
}

// The brand mark left of the title, centred on the header block's height.
void draw_brand(const LauncherModel* m, float top) {
    const LauncherTexture& t = g_brand;
    // Without a usable texture nothing is placed, and the title starts at the left edge.
    if (t.id == 0 || t.width <= 0) return;
    const float line = ImGui::GetTextLineHeight();
    // The height of the title at its 1.55 scale, the item spacing and one normal line. With a line
    // of 16 and a spacing of 4 that is 24.8 + 4 + 16 = 44.8. The 1.55 must follow the scale set in
    // draw_header.
    const float block = 1.55f * line + ImGui::GetStyle().ItemSpacing.y + line;
    float box_w = 44, box_h = 33;
    const LauncherSystemProfile* p = m->profile;
    // A brand image named by the profile gets a box 32 high and as wide as its proportions ask, up
    // to 130. An image of 256x64 gets 128x32; one of 400x64 would need 200 and is held to 130.
    if (p != nullptr && p->brand_image != nullptr && p->brand_image[0] != '\0' && t.height > 0) {
        box_h = 32;
        box_w = std::min(130.0f, static_cast<float>(t.width) * 32 / t.height);
    }
    // The smaller ratio keeps the image inside the box undistorted: 400x64 in a box of 130x32
    // scales by 0.325 to 130x20.8. A height of 0 is left out of the division, and an empty box is
    // reserved instead of an image.
    const float scale =
        t.height > 0 ? std::min(box_w / t.width, box_h / t.height) : box_w / t.width;
    const ImVec2 drawn(t.width * scale, t.height > 0 ? t.height * scale : box_h);
    ImGui::SetCursorPosY(top + (block - drawn.y) / 2);
    if (t.height > 0)
        ImGui::Image(launcher_compat::texture_ref(t.id), drawn);
    else
        ImGui::Dummy(ImVec2(box_w, box_h));
    // Returns to the right of the mark, then undoes the vertical centring so that the title starts
    // at the header's top.
    ImGui::SameLine(0, 12);
    ImGui::SetCursorPosY(top);
}

void draw_header(LauncherModel* m, const LauncherTheme& th) {
    const float top = ImGui::GetCursorPosY();
    draw_brand(m, top);
    // Inside the group a new line starts at the group's left edge, which keeps the second line
    // under the title and not under the brand mark.
    ImGui::BeginGroup();
    // The scale belongs to the window and not to the next text, so it has to be set back to 1
    // after the title.
    ImGui::SetWindowFontScale(1.55f);
    ImGui::TextUnformatted(m->title != nullptr ? m->title : "(null)");
    ImGui::SetWindowFontScale(1.0f);
    if (g_wordmark.id != 0 && g_wordmark.width > 0) {
        ImGui::Dummy(ImVec2(0, 2));
        const LauncherTexture& w = g_wordmark;
        if (w.height > 0) {
            // Fits the wordmark into 240x20 with its proportions kept: 600x100 scales by 0.2 to
            // 120x20. It takes the place of the platform name, which is shown only without a
            // wordmark.
            const float s = std::min(240.0f / w.width, 20.0f / w.height);
            ImGui::Image(launcher_compat::texture_ref(w.id), ImVec2(w.width * s, w.height * s));
        } else {
            ImGui::Dummy(ImVec2(240, 20));
        }
    } else if (m->platform_name != nullptr && m->platform_name[0] != '\0') {
        ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(th.text_muted));
        ImGui::TextUnformatted(m->platform_name);
        ImGui::PopStyleColor();
    }
    ImGui::EndGroup();
    // The header buttons move the cursor back up to the top; restoring it makes the accent rule
    // follow the title block.
    const ImVec2 after = ImGui::GetCursorPos();
    draw_header_buttons(m, top);
    ImGui::SetCursorPos(after);
}

// Draw list calls take no layout space, so the two dummies reserve the room above and below the
// line.
void draw_accent_rule(const LauncherTheme& th) {
    ImGui::Dummy(ImVec2(0, 8));
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float wa = ImGui::GetContentRegionAvail().x;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 left = theme_col(th.accent_alt, 0.9f), right = theme_col(th.accent_alt, 0.15f);
    dl->AddRectFilledMultiColor(p, ImVec2(p.x + wa, p.y + 2), left, right, right, left);
    // Three rounded rectangles under the left half, largest and faintest first. They overlap, so
    // the glow grows stronger towards the line: the outer one reaches 6 pixels out, the inner one
    // 2.
    const struct { float k, alpha; } glow[] = {{6, 1.0f / 60}, {4, 1.0f / 30}, {2, 1.0f / 20}};
    for (const auto& g : glow)
        dl->AddRectFilled(ImVec2(p.x - g.k, p.y - g.k), ImVec2(p.x + wa / 2 + g.k, p.y + 2 + g.k),
                          theme_col(th.accent_alt, g.alpha), g.k);
    ImGui::Dummy(ImVec2(0, 12));
}

// A height of 0 asks for a child that sizes itself to its content. A negative height counts from
// the bottom of the space left, so -1 fills the column almost to the end. The caller ends the
// child.
void column_begin(const char* id, const ImVec2& size) {
    ImGui::BeginChild(id, size, false, size.y == 0 ? ImGuiWindowFlags_AlwaysAutoResize : 0);
}

// The right column of the wide dashboard: controller, then identity, then save. With three or
// more players the controller list scrolls in its own region and the save panel takes the rest.
void draw_dash_right(LauncherModel* m, const LauncherTheme& th, const LauncherPanel* controller,
                     const LauncherPanel* identity, const LauncherPanel* save, float gap,
                     bool fill) {
    // Without a save panel even three players get the plain column, as there is nothing below that
    // needs a fixed share.
    const bool many = save != nullptr && launcher_model_visible_player_count(m) >= 3;
    if (many) {
        ImGui::BeginChild("dash_r", ImVec2(0, std::max(80.0f, ImGui::GetContentRegionAvail().y)),
                          false, ImGuiWindowFlags_NoScrollbar);
        // Keeps 300 plus the gap free under the controller list: with 700 available and a gap of
        // 12 the list is 388 high. It never gets less than 100, even if the rest then has too
        // little room.
        ImGui::BeginChild(
            "dash_ctrl", ImVec2(0, std::max(100.0f, ImGui::GetContentRegionAvail().y - 300 - gap)));
        draw_panel(controller, m, th);
        ImGui::EndChild();
    } else {
        column_begin("dash_r", ImVec2(0, fill ? -1.0f : 0.0f));
        draw_panel(controller, m, th);
    }
    if (identity != nullptr) {
        ImGui::Dummy(ImVec2(0, gap));
        draw_panel(identity, m, th);
    }
    if (save != nullptr) {
        ImGui::Dummy(ImVec2(0, gap));
        // The save panel is told to fill only in the layout for many players. The flag is global,
        // so it is lowered again before anything else can draw with it.
        g_save_fill_h = many;
        draw_panel(save, m, th);
        g_save_fill_h = false;
    }
    // Closes "dash_r", which both branches above left open.
    ImGui::EndChild();
}

void draw_dashboard(LauncherModel* m, const LauncherTheme& th, int window_width) {
    const LauncherPanel* game = listed_panel(m, 0, "game");
    const LauncherPanel* controller = listed_panel(m, 0, "controller");
    const LauncherPanel* save = listed_panel(m, 0, "save");
    const LauncherPanel* tpak = listed_panel(m, 0, "tpak");
    const LauncherPanel* identity = listed_panel(m, 0, "identity");
    const float gap = th.space_md;
    g_game_fill_h = false;
    // A narrow window stacks the offered panels in one column with no child regions, and the fill
    // flag stays down for the game panel.
    if (window_width < kDashboardTwoColumnWidth) {
        for (const LauncherPanel* p : {game, controller, identity, save, tpak}) {
            if (p == nullptr) continue;
            draw_panel(p, m, th);
            ImGui::Spacing();
        }
        return;
    }
    // Without save or transfer pak panels the game column runs the body's full height.
    const bool fill = save == nullptr && tpak == nullptr;
    if (game != nullptr) {
        // With fill the height is -1, down to the end of the body; otherwise 0, so the column
        // follows its content.
        column_begin("dash_l", ImVec2(kDashboardLeftWidth, fill ? -1.0f : 0.0f));
        g_game_fill_h = fill;
        draw_panel(game, m, th);
        g_game_fill_h = false;
        ImGui::EndChild();
    }
    if (controller != nullptr) {
        // Without a game panel there is no column to stand beside, and the right column starts at
        // the left edge.
        if (game != nullptr) ImGui::SameLine(0, gap);
        draw_dash_right(m, th, controller, identity, save, gap, fill);
    }
    // Drawn outside both columns, so it starts on a new line beneath them and has the full width.
    if (tpak != nullptr) {
        ImGui::Dummy(ImVec2(0, gap));
        draw_panel(tpak, m, th);
    }
}

// A settings column: grows to its panel when the panel grows to its content, else 240 high.
float settings_column(const char* id, float w, bool grows, const LauncherPanel* panel,
                      LauncherModel* m, const LauncherTheme& th) {
    // The same test picks the begin and the end call; the two kinds of child must not be mixed.
    if (grows)
        grow_child_begin(id, w, false);
    else
        ImGui::BeginChild(id, ImVec2(w, 240), false);
    draw_panel(panel, m, th);
    if (grows)
        grow_child_end();
    else
        ImGui::EndChild();
    // The bottom edge in screen coordinates. The last item is the child just ended, so this has to
    // be read before anything else is drawn.
    return ImGui::GetItemRectMax().y;
}

// Video on the left, audio on the right with the further panels stacked under it, and the
// hotkeys across the full width below both columns unless they went into the right column.
void draw_settings(LauncherModel* m, const LauncherTheme& th) {
    const LauncherPanel* video = listed_panel(m, 1, "video");
    const LauncherPanel* audio = listed_panel(m, 1, "audio");
    const LauncherPanel* hotkeys = listed_panel(m, 1, "hotkeys");
    const float gap = th.space_md;
    // Two equal columns with one gap between them: 1012 available and a gap of 12 give 500 each.
    const float cw = (ImGui::GetContentRegionAvail().x - gap) / 2;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const bool psx = launcher_profile_is(m, "psx");
    float left_bottom = 0, right_bottom = 0;
    ImVec2 right_origin = origin;
    if (video != nullptr)
        left_bottom = settings_column("set_l", cw, launcher_video_panel_grows(m), video, m, th);
    if (audio != nullptr) {
        if (video != nullptr) ImGui::SameLine(0, gap);
        // Taken after SameLine, so it is the top left corner of the right column; without a video
        // panel it is the left edge. The stacked panels below take their x from it.
        right_origin = ImGui::GetCursorScreenPos();
        right_bottom = settings_column("set_r", cw, launcher_audio_panel_grows(m), audio, m, th);
    }
    bool hotkeys_drawn = false, stacked = false;
    const char* const* ids = panel_list(m, 1);
    // Goes through the profile's own order, so the list decides how the further panels are
    // stacked.
    for (int i = 0; ids != nullptr && ids[i] != nullptr; ++i) {
        const char* id = ids[i];
        if (id[0] == '\0' || std::strcmp(id, "video") == 0 || std::strcmp(id, "audio") == 0)
            continue;
        const bool is_hotkeys = std::strcmp(id, "hotkeys") == 0;
        // Only the psx profile puts the hotkeys among the stacked panels; for others they wait for
        // the full width row at the end.
        if (is_hotkeys && !psx) continue;
        const LauncherPanel* panel = listed_panel(m, 1, id);
        // Of the remaining panels only those with slot 1 belong here; psx hotkeys are taken
        // whatever their slot.
        if (panel == nullptr || !(panel->slot == 1 || (psx && is_hotkeys))) continue;
        if (is_hotkeys) hotkeys_drawn = true;
        // Without an audio panel there is no right column to stack under, so the panel goes into
        // the normal flow.
        if (audio == nullptr) {
            draw_panel(panel, m, th);
            continue;
        }
        char child[48];
        // Each stacked panel needs a child id of its own. The buffer keeps 47 characters, 6 of
        // them the prefix, so panel ids have to differ within their first 41.
        std::snprintf(child, sizeof child, "set_r_%s", id);
        // The normal flow would go on at the left edge, so each panel is placed by hand, one gap
        // under the previous bottom.
        ImGui::SetCursorScreenPos(ImVec2(right_origin.x, right_bottom + gap));
        grow_child_begin(child, cw, false);
        draw_panel(panel, m, th);
        grow_child_end();
        right_bottom = ImGui::GetItemRectMax().y;
        stacked = true;
    }
    // Hand placed children leave the cursor under the right column only. Bottoms of 600 and 480
    // with a gap of 12 continue at 612, clear of both columns.
    if (audio != nullptr && stacked)
        ImGui::SetCursorScreenPos(ImVec2(origin.x, std::max(left_bottom, right_bottom) + gap));
    if (hotkeys != nullptr && !hotkeys_drawn) draw_panel(hotkeys, m, th);
}

// Leaves its child region open, so the caller has to call EndChild after it. The text is drawn
// unformatted, which keeps percent signs in it literal.
void draw_text_page(const char* id, const char* caption, const char* text, const char* fallback,
                    const LauncherColor& color) {
    launcher_compat::begin_child_bordered(id, ImVec2(0, 0));
    eyebrow(caption);
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(color));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text != nullptr && text[0] != '\0' ? text : fallback);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

// A shortcut's key: SDL's name of its scancode, or "(unbound)".
const char* shortcut_key_name(int code) {
    // SDL's code 0 means no key, so only codes from 1 up are looked up. SDL answers with an empty
    // string for a code that has no name, which also reads as unbound.
    const char* name = code >= 1 ? SDL_GetScancodeName(static_cast<SDL_Scancode>(code)) : nullptr;
    return name != nullptr && name[0] != '\0' ? name : "(unbound)";
}

// The shortcut table: a key and a controller binding per shortcut, each button starting its
// capture and showing the prompt while that capture runs.
void draw_assist_shortcuts(LauncherModel* m, const LauncherTheme& th) {
    // The flag changes only the wording here; the same bindings are listed either way.
    const bool assist = m->offer_assist_tools != 0;
    if (m->assist_bind_count > 0 && m->assist_bind_names != nullptr) {
        ImGui::TextColored(theme_vec(th.accent_alt), "%s",
                           assist ? "ASSIST CONTROLS" : "HOST SHORTCUTS");
        ImGui::TextColored(theme_vec(th.text_muted), "%s",
                           assist ? "Global controls; they only operate while Assist Tools is "
                                    "enabled."
                                  : "Press a controller button or chord.");
        if (ImGui::BeginTable("assist_binds", 3,
                              ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_RowBg)) {
            ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthFixed, 150);
            ImGui::TableSetupColumn("Keyboard", ImGuiTableColumnFlags_WidthFixed, 180);
            ImGui::TableSetupColumn("Controller", ImGuiTableColumnFlags_WidthFixed, 180);
            ImGui::TableHeadersRow();
            // At most eight rows: with 12 shortcuts the last four are not listed.
            const int n = std::min(m->assist_bind_count, 8);
            for (int i = 0; i < n; ++i) {
                // The row number keeps equal labels in different rows apart, and "key" and "pad"
                // below do so within a row.
                ImGui::PushID(i);
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::AlignTextToFramePadding();
                const char* name = m->assist_bind_names[i];
                ImGui::TextUnformatted(name != nullptr ? name : "");
                // The capture state is shared with captures that are not for shortcuts, so the
                // index alone would not do: capture_assist must be set as well. capture_pad then
                // tells which of the row's two buttons shows the prompt.
                const bool mine = m->capture_active && m->capture_assist && m->capture_index == i;
                // Both cells may read "(unbound)": each button gets its own id.
                ImGui::TableNextColumn();
                ImGui::PushID("key");
                if (ImGui::Button(mine && !m->capture_pad
                                      ? "[ press a key... ]"
                                      : shortcut_key_name(m->settings.assist_key_bind[i]),
                                  ImVec2(170, 0)))
                    launcher_model_begin_assist_capture(m, i, 0);
                ImGui::PopID();
                ImGui::TableNextColumn();
                char pad[48];
                // The label is written anew each frame into a buffer on the stack, which is enough
                // because ImGui uses it during the Button call.
                settings_pad_label(m->settings.assist_pad_bind[i], pad, sizeof pad);
                ImGui::PushID("pad");
                if (ImGui::Button(mine && m->capture_pad ? "[ press a button... ]" : pad,
                                  ImVec2(170, 0)))
                    launcher_model_begin_assist_capture(m, i, 1);
                ImGui::PopID();
                ImGui::PopID();
            }
            ImGui::EndTable();
        }
    }
    if (ImGui::Button(assist ? "Reset Assist Controls" : "Reset Host Shortcuts"))
        launcher_model_reset_assist_bindings(m);
    if (m->capture_active && m->capture_assist)
        ImGui::TextColored(theme_vec(th.warn), "%s", "Listening... (Esc cancels)");
}

void draw_assist_page(LauncherModel* m, const LauncherTheme& th) {
    launcher_compat::begin_child_bordered("assist_tools_page", ImVec2(0, 0));
    eyebrow("ASSIST TOOLS / CHEATS");
    // The setting is an integer and the checkbox needs a bool, so a copy is edited and written
    // back as 0 or 1 when it is clicked.
    bool on = m->settings.assist_enabled != 0;
    if (ImGui::Checkbox("Enable Assist Tools / Cheats", &on))
        m->settings.assist_enabled = on ? 1 : 0;
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(th.text_muted));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(m->assist_description != nullptr && m->assist_description[0] != '\0'
                               ? m->assist_description
                               : "This optional host mode enables game-specific convenience "
                                 "features. The game window should disclose when it is active.");
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    // With equal limits there is no speed to choose, so the slider is left out.
    if (m->ff_speed_max > m->ff_speed_min) {
        ImGui::Dummy(ImVec2(0, 8));
        ImGui::TextColored(theme_vec(th.accent_alt), "FAST-FORWARD SPEED");
        ImGui::TextColored(theme_vec(th.text_muted),
                           "Target emulation speed while Fast-forward is held or latched.");
        ImGui::SetNextItemWidth(360);
        // The "##" hides the label and leaves it as the id only. The slider writes straight into
        // the settings and shows a value of 4 as "4x".
        ImGui::SliderInt("##assist_fast_forward_speed", &m->settings.fast_forward_speed,
                         m->ff_speed_min, m->ff_speed_max, "%dx");
    }
    if (m->ff_speed_max > m->ff_speed_min) {
        ImGui::Dummy(ImVec2(0, 8));
        draw_assist_shortcuts(m, th);
    }
    ImGui::EndChild();
}

void draw_body(LauncherModel* m, const LauncherTheme& th, int window_width) {
    // The numbers are those the header buttons pass to launcher_model_set_view. An unknown number
    // leaves the body empty, while the header still offers the way back to view 0.
    switch (m->view) {
    case 0:
        draw_dashboard(m, th, window_width);
        break;
    case 1:
        draw_settings(m, th);
        break;
    case 2:
        if (const LauncherPanel* p = listed_panel(m, 2, "controller_config")) draw_panel(p, m, th);
        break;
    case 3:
        draw_netplay(m, th);
        break;
    case 4:
        draw_mods(m, th);
        break;
    case 5:
        draw_assist_page(m, th);
        break;
    case 6:
        draw_text_page("credits_page", "CREDITS", m->credits_text,
                       "Credits have not been supplied for this title.", th.text);
        // Ends the child that draw_text_page left open.
        ImGui::EndChild();
        break;
    default:
        break;
    }
}

void draw_browser_dialog(LauncherModel* m, const LauncherTheme& th) {
    // An embedded picker gets no popup from here.
    if (!g_rom_picker.open || g_rom_picker.embed) return;
    const char* name = builtin_picker_popup_name();
    // Runs every frame while the picker is open, so the popup is opened only if it is not open
    // yet.
    if (!ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2),
                            ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // 720 wide, or 20 less than the viewport on each side: a viewport of 700 gives 660. The height
    // of 0 leaves it to the content.
    ImGui::SetNextWindowSize(ImVec2(std::min(720.0f, vp->Size.x - 40), 0));
    // ImGui wants EndPopup only when this returned true, hence the call inside the block.
    if (ImGui::BeginPopupModal(name, nullptr,
                               ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_AlwaysAutoResize)) {
        draw_builtin_rom_picker_contents(m, th, true);
        ImGui::EndPopup();
    }
}

// Dialogs in their fixed order: each opens from its model flag.
void draw_dialogs(LauncherModel* m, const LauncherTheme& th) {
    // A refusal stands alone: another dialog opened beside it would close it, and the other's
    // flag brings it back once the refusal is read.
    if (m->notice_open) {
        draw_notice_modal(m);
        return;
    }
    // A running job keeps this dialog drawn even when the wizard's own flag is clear; without
    // setup hooks neither brings it up.
    if (m->setup_hooks_present && (m->setup_wizard_open || m->job_running))
        draw_setup_wizard_modal(m, th);
    draw_bios_confirm_modal(m, th);
    draw_card_confirm_modal(m, th);
    draw_bios_play_prompt_modal(m, th);
    draw_pgo_confirm_modal(m, th);
    draw_fmv_timing_confirm_modal(m, th);
    draw_browser_dialog(m, th);
    draw_skip_confirm_modal(m);
    draw_restore_defaults_modal(m);
    draw_netplay_dialogs(m, th);
}

} // namespace

void draw_ui(LauncherModel* m, const LauncherTheme& th, int window_width, int) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    // The window's colour is made transparent so that the gradients behind it show. Begin has used
    // the colour by the time it returns, so it is popped right after.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
    // NoBringToFrontOnFocus keeps a click on this full size window from raising it over the
    // others.
    ImGui::Begin("##launcher", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleColor();
    draw_background(th);
    draw_header(m, th);
    draw_accent_rule(th);
    // Leaves 92 for the footer but never goes below 80: with 600 available the body is 508 high,
    // with 150 it stays at 80.
    const float body_h = std::max(80.0f, ImGui::GetContentRegionAvail().y - 92);
    // Stays pushed while the body is drawn, so the panels' own child regions inherit the
    // transparent background too. It is popped before the footer.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild("body", ImVec2(0, body_h), false);
    draw_body(m, th, window_width);
    ImGui::EndChild();
    ImGui::PopStyleColor();
    draw_footer(m, th);
    draw_dialogs(m, th);
    ImGui::End();
}
