// The overlay's Dear ImGui renderer: the launcher's palette and metrics, a compact or touch
// layout, one centred window with the section and item lists, pointer input and text editing.
#include "launcher/imgui_compat.h"
#include "launcher/launcher_colors.h"
#include "launcher/runtime_ui_imgui.h"
#include "launcher/runtime_ui_internal.h"
#include "setup/launcher_theme.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Draws the open overlay as one centred Dear ImGui window and writes pointer and text input back
// to the shared record. The render function takes its measures from layout_for, scales a copy of
// the theme for touch, pushes the styles and shows the two lists side by side or one at a time, by
// window width. draw_sections and draw_items set the selection directly but leave changes of value
// to the model's calls. Those act on the current selection, so a row has to be selected before it
// is adjusted.
struct Layout {
    bool touch;
    float spacing, rounding, child_rounding, padding, row_height, margin;
    float max_w, max_h, two_pane;
};

Layout layout_for(const RecompRuntimeUi* ui, const LauncherTheme& th, ImVec2 display) {
    Layout l{};
    l.touch = (ui->desc.flags & 1u) != 0;
    const float small = std::min(display.x, display.y);
    if (!l.touch) {
        // In field order, from touch to two_pane. The window is the display less 48 pixels, at
        // most 780 wide, so the two panes appear from a display width of 688.
        l = {false, 8, 14, 6, 24, 44, 24, 780, 680, 640};
        return l;
    }
    // The target row height is 8.5 % of the shorter side, held between 92 and 124 pixels, and s is
    // its ratio to 44. A side of 1080 gives 91.8, hence 92 / 44 or about 2.09; 1440 gives 122.4
    // and about 2.78.
    const float k = 0.085f * small;
    const float s = k < 92 ? 92.0f / 44 : std::min(k, 124.0f) / 44;
    l.spacing = th.space_sm * s;
    l.rounding = th.rounding_lg * s;
    l.child_rounding = th.rounding_sm * s;
    l.padding = th.space_lg * s;
    l.row_height = th.row_height * s;
    l.margin = std::max(0.025f * small, 20.0f);
    // On touch only the margins limit the window.
    l.max_w = display.x;
    l.max_h = display.y;
    l.two_pane = 900;
    return l;
}

// The bounds check covers an overlay without sections, where index 0 is already past the end.
const char* section_name(const RecompRuntimeUi* ui) {
    return ui->section < ui->sections.size() ? ui->sections[ui->section].c_str() : "";
}

void value_text(RecompRuntimeUi* ui, const RecompRuntimeUiItem& item, char* out, size_t size) {
    // This text stays when the current value can't be read or a choice value has no label.
    std::snprintf(out, size, "Unavailable");
    if (item.kind == RECOMP_RUNTIME_UI_TEXT) {
        recomp_runtime_ui_current_text(ui, &item, out, size);
        if (out[0] == '\0') std::snprintf(out, size, "(not set)");
        return;
    }
    if (item.kind == RECOMP_RUNTIME_UI_ACTION) {
        std::snprintf(out, size, "OPEN");
        return;
    }
    int v = 0;
    if (!recomp_runtime_ui_current_value(ui, &item, &v)) return;
    if (item.kind == RECOMP_RUNTIME_UI_SWITCH) {
        std::snprintf(out, size, "%s", v ? "On" : "Off");
    } else if (item.kind == RECOMP_RUNTIME_UI_CHOICE) {
        if (const char* label = runtime_ui_choice_label(item, v))
            std::snprintf(out, size, "%s", label);
    } else if (item.key != nullptr && std::strcmp(item.key, "input.gyro_sensitivity") == 0) {
        // The value is held in hundredths: 150 shows as 1.50x.
        std::snprintf(out, size, "%.2fx", v / 100.0);
    } else {
        std::snprintf(out, size, "%d", v);
    }
}

// Selects the item n of the current section and shows the section's items.
void select_item(RecompRuntimeUi* ui, size_t n) {
    // In the two-pane layout a click on a section name doesn't enter it, so this flag is what lets
    // a row there count as selected.
    ui->in_section = true;
    ui->item = n;
}

// Draws the text box over the right end of the selected row while editing is on. The text lives in
// ui->edit, so it carries over from frame to frame until it is committed or dropped.
void draw_edit_field(RecompRuntimeUi* ui, const RecompRuntimeUiItem& item, const Layout& l,
                     ImVec2 row_min, ImVec2 row_max) {
    const float row_w = row_max.x - row_min.x;
    // A touch row 1000 pixels wide gets a 420-pixel field.
    const float w = l.touch ? std::clamp(0.42f * row_w, 240.0f, 520.0f) : 200.0f;
    ImGui::SetCursorScreenPos(
        ImVec2(row_max.x - l.spacing - w,
               row_min.y + (row_max.y - row_min.y - ImGui::GetFrameHeight()) / 2));
    ImGui::SetNextItemWidth(w);
    // Puts the caret in the field without a click. The request applies to the next widget, so it
    // must come before InputText, and it stops once an item is active.
    if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
    const bool enter =
        ImGui::InputText("##edit", ui->edit, sizeof ui->edit,
                         ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
    // Enter is tested first because it also deactivates the field, which the other branch takes as
    // a cancel. Escape or a loss of focus ends the edit without a commit.
    if (enter) {
        recomp_runtime_ui_commit_text(ui, &item, ui->edit);
        ui->editing = false;
    } else if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape)) ||
               (ImGui::IsItemDeactivated() && !ImGui::IsItemActive())) {
        ui->editing = false;
    }
}

// Lays out the - and + buttons from the row's right edge inwards and returns through value_right
// where the value text must end to stay clear of them.
void draw_stepper(RecompRuntimeUi* ui, size_t n, const Layout& l, ImVec2 row_min, ImVec2 row_max,
                  float* value_right) {
    const float bw = l.touch ? std::max(0.9f * l.row_height, 76.0f) : 38.0f;
    const float gap = l.touch ? 12.0f : 6.0f;
    const float bh =
        l.touch ? std::max(0.72f * l.row_height, ImGui::GetFrameHeight()) : ImGui::GetFrameHeight();
    const float y = row_min.y + (row_max.y - row_min.y - bh) / 2;
    // In the compact layout the two buttons and their gap take 2 * 38 + 6 = 82 pixels.
    float x = row_max.x - l.spacing - 2 * bw - gap;
    *value_right = x - l.spacing;
    for (const int dir : {-1, +1}) {
        ImGui::SetCursorScreenPos(ImVec2(x, y));
        if (ImGui::Button(dir < 0 ? "-" : "+", ImVec2(bw, bh))) {
            // The adjust call is given no item, so the row has to be the selection first.
            select_item(ui, n);
            recomp_runtime_ui_adjust_current(ui, dir, 1, 0);
        }
        x += bw + gap;
    }
}

} // namespace

void draw_sections(RecompRuntimeUi* ui, const LauncherTheme& th, bool enter) {
    for (size_t s = 0; s < ui->sections.size(); ++s) {
        ImGui::PushID(int(s));
        const bool marked = s == ui->section;
        if (ImGui::Selectable(ui->sections[s].c_str(), marked, 0, ImVec2(0, th.row_height))) {
            ui->section = s;
            // The old index belonged to the previous section and could lie past the end of this
            // one.
            ui->item = 0;
            if (enter) recomp_runtime_ui_enter_section(ui, s);
        } else if (ImGui::IsItemHovered() && !enter) {
            // Reached only without enter, in the two-pane layout, where pointing at a name brings
            // up its items in the other pane.
            ui->section = s;
        }
        ImGui::PopID();
    }
}

void draw_items(RecompRuntimeUi* ui, const LauncherTheme& th, bool touch) {
    // The theme passed in is already scaled for touch, so its sizes are used as they are. Only the
    // three fields the stepper and the edit field read are filled; the rest stay zero.
    Layout l{};
    l.touch = touch;
    l.row_height = th.row_height;
    l.spacing = th.space_md;
    const size_t count = recomp_runtime_ui_section_item_count(ui, ui->section);
    for (size_t n = 0; n < count; ++n) {
        const RecompRuntimeUiItem* item = recomp_runtime_ui_section_item(ui, ui->section, n);
        if (item == nullptr) continue;
        ImGui::PushID(int(n));
        const bool enabled = recomp_runtime_ui_item_enabled(ui, item) != 0;
        const bool has_desc = item->description != nullptr && item->description[0] != '\0';
        const float h = th.row_height + (has_desc ? th.space_sm : 0);
        // Read before this frame's hover and click are handled, so a newly selected row is
        // highlighted from the next frame.
        const bool selected = ui->in_section && ui->item == n;
        if (!enabled) ImGui::BeginDisabled();
        const ImVec2 row_min = ImGui::GetCursorScreenPos();
        // These rows have widgets on top of the row-wide selectable. Without the overlap flag the
        // selectable would keep the pointer and the buttons or text field would not get it.
        const bool overlap =
            item->kind == RECOMP_RUNTIME_UI_NUMBER || item->kind == RECOMP_RUNTIME_UI_TEXT;
        const bool clicked =
            ImGui::Selectable("##setting", selected,
                              overlap ? ImGuiSelectableFlags_AllowItemOverlap : 0, ImVec2(0, h));
        // Must directly follow the selectable, since ImGui reports the rectangle of the last item
        // submitted.
        const ImVec2 row_max = ImGui::GetItemRectMax();
        if (ImGui::IsItemHovered()) select_item(ui, n);
        if (clicked) {
            select_item(ui, n);
            // A number changes only through its stepper buttons; a click elsewhere on its row just
            // selects it.
            if (item->kind != RECOMP_RUNTIME_UI_NUMBER)
                recomp_runtime_ui_adjust_current(ui, 1, 1, 0);
        }
        // The stepper and the edit field move the cursor, so the position below the row is kept
        // here and restored after them; otherwise the next row would start in the wrong place.
        const ImVec2 after = ImGui::GetCursorScreenPos();
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const ImU32 label_col = enabled ? theme_col(th.text) : theme_col(th.text_muted, 0.65f);
        // Label, description and value go to the draw list, not in as widgets, so they neither
        // move the cursor nor take clicks from the row.
        dl->AddText(ImVec2(row_min.x + th.space_md, row_min.y + th.space_sm), label_col,
                    item->label != nullptr ? item->label : "");
        if (has_desc)
            dl->AddText(ImVec2(row_min.x + th.space_md,
                               row_min.y + th.space_sm + ImGui::GetTextLineHeightWithSpacing()),
                        theme_col(th.text_muted), item->description);
        float value_right = row_max.x - th.space_md;
        // A disabled number has no buttons, so its value runs out to the row's edge.
        if (item->kind == RECOMP_RUNTIME_UI_NUMBER && enabled)
            draw_stepper(ui, n, l, row_min, row_max, &value_right);
        if (item->kind == RECOMP_RUNTIME_UI_TEXT && ui->editing && selected) {
            draw_edit_field(ui, *item, l, row_min, row_max);
        } else {
            char value[128];
            value_text(ui, *item, value, sizeof value);
            const float tw = ImGui::CalcTextSize(value).x;
            const ImU32 col =
                selected && enabled ? theme_col(th.accent_alt) : theme_col(th.text_muted);
            dl->AddText(ImVec2(value_right - tw, row_min.y + (h - ImGui::GetTextLineHeight()) / 2),
                        col, value);
        }
        ImGui::SetCursorScreenPos(after);
        if (!enabled) ImGui::EndDisabled();
        ImGui::PopID();
    }
}

extern "C" void recomp_runtime_ui_render_imgui(RecompRuntimeUi* ui) {
    if (ui == nullptr || !ui->open || ImGui::GetCurrentContext() == nullptr) return;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    if (display.x <= 0 || display.y <= 0) return;
    // A copy, because the touch layout scales it below.
    LauncherTheme th = launcher_theme_for_system(ui->desc.system_code);
    const Layout l = layout_for(ui, th, display);
    if (l.touch) {
        // Recovers the factor layout_for applied, so it must be worked out before th.row_height is
        // replaced.
        const float s = l.row_height / th.row_height;
        th.space_sm *= s;
        th.space_md *= s;
        th.space_lg *= s;
        th.rounding_sm *= s;
        th.rounding_lg *= s;
        th.row_height = l.row_height;
    }
    // The background list lies behind every window; alpha 150 of 255 darkens the game by about 59
    // %.
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), display, IM_COL32(0, 0, 0, 150));

    // A compact 1280 x 720 display gives 780 x 672: the width meets its limit, the height only the
    // margins.
    const ImVec2 size(std::min(display.x - 2 * l.margin, l.max_w),
                      std::min(display.y - 2 * l.margin, l.max_h));
    // The pivot of one half centres the window, and setting it each frame keeps it centred when
    // the display is resized.
    ImGui::SetNextWindowPos(ImVec2(display.x / 2, display.y / 2), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(size);
    // The seven style variables pushed from here on must match the count popped at the end.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(l.spacing, l.spacing));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, l.rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, l.child_rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, l.child_rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(l.padding, l.padding));
    // A touch row height of 92 gives a bar of about 75 pixels.
    const float bar = l.touch ? std::max(1.5f * 24 * (l.row_height / 44), 30.0f)
                              : ImGui::GetStyle().ScrollbarSize;
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, bar);
    ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, l.touch ? bar : ImGui::GetStyle().GrabMinSize);
    const struct {
        ImGuiCol id;
        LauncherColor color;
        float alpha;
    } colors[] = {{ImGuiCol_WindowBg, th.bg, 0.98f},
                  {ImGuiCol_ChildBg, th.surface, 0.96f},
                  {ImGuiCol_Border, th.border, 1},
                  {ImGuiCol_Text, th.text, 1},
                  {ImGuiCol_TextDisabled, th.text_muted, 1},
                  {ImGuiCol_Header, th.control_hover, 1},
                  {ImGuiCol_HeaderHovered, th.surface_raised, 1},
                  {ImGuiCol_HeaderActive, th.accent_dark, 1},
                  {ImGuiCol_Button, th.control, 1},
                  {ImGuiCol_ButtonHovered, th.control_hover, 1},
                  {ImGuiCol_ButtonActive, th.accent_dark, 1}};
    for (const auto& c : colors)
        ImGui::PushStyleColor(c.id, theme_vec(c.color, c.alpha));
    ImGui::Begin("##recomp-runtime-ui", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoSavedSettings);
    if (l.touch) {
        // Aims for a text height of 3.6 % of the shorter side: 1080 gives about 39 pixels. The
        // scale applies to the current window, so it can only be set after Begin.
        const float want = std::clamp(0.036f * std::min(display.x, display.y), 34.0f, 48.0f);
        ImGui::SetWindowFontScale(std::clamp(want / ImGui::GetFontSize(), 1.0f, 4.0f));
    }
    const char* title = ui->desc.title != nullptr ? ui->desc.title : "Settings";
    // Passed through a format so that a percent sign in the title prints as it is.
    ImGui::TextColored(theme_vec(th.accent_alt), "%s", title);
    if (ui->desc.subtitle != nullptr && ui->desc.subtitle[0] != '\0') {
        ImGui::SameLine(ImGui::GetWindowContentRegionMax().x -
                        ImGui::CalcTextSize(ui->desc.subtitle).x);
        ImGui::TextDisabled("%s", ui->desc.subtitle);
    }
    ImGui::Separator();

    // Space kept below the lists. The touch case repeats the Resume button's height formula
    // further down, so the two must change together.
    const float footer_h =
        l.touch ? 2 * l.spacing + std::max(0.82f * l.row_height, ImGui::GetFrameHeight())
                : ImGui::GetTextLineHeight() + l.spacing + 26;
    // ImGui takes a child height of zero or less as relative to the space left, so the floor of 1
    // keeps a tiny window's list from claiming the footer.
    const float body_h = std::max(1.0f, ImGui::GetContentRegionAvail().y - footer_h);
    const float window_w = ImGui::GetWindowWidth();
    if (window_w >= l.two_pane) {
        const float left_w = l.touch ? std::clamp(0.2f * window_w, 280.0f, 520.0f) : 190.0f;
        launcher_compat::begin_child_bordered("##sections", ImVec2(left_w, body_h));
        draw_sections(ui, th, false);
        ImGui::EndChild();
        ImGui::SameLine();
        launcher_compat::begin_child_bordered("##items", ImVec2(0, body_h));
        ImGui::TextColored(theme_vec(th.accent_alt), "%s", section_name(ui));
        ImGui::Separator();
        draw_items(ui, th, l.touch);
        ImGui::EndChild();
    } else {
        launcher_compat::begin_child_bordered("##content", ImVec2(0, body_h));
        if (!ui->in_section) {
            draw_sections(ui, th, true);
        } else {
            // The branch is already chosen, so the heading and items are still drawn in the frame
            // of the click.
            if (ImGui::SmallButton("< Back")) recomp_runtime_ui_leave_section(ui);
            ImGui::SameLine();
            ImGui::TextUnformatted(section_name(ui));
            ImGui::Separator();
            draw_items(ui, th, l.touch);
        }
        ImGui::EndChild();
    }

    ImGui::Separator();
    if (l.touch) {
        ImGui::TextDisabled("Tap a section or setting");
    } else {
        const char* sel = ui->desc.select_label ? ui->desc.select_label : "Select";
        const char* back = ui->desc.back_label ? ui->desc.back_label : "Back";
        ImGui::TextDisabled("%s  Select    %s  Back    D-pad / Arrows  Navigate", sel, back);
    }
    if (ui->status_frames > 0) {
        ImGui::SameLine();
        ImGui::TextColored(theme_vec(th.accent_alt), "%s", ui->status);
        // Counts drawn frames, not time, so the word goes sooner at a higher frame rate.
        --ui->status_frames;
    }
    // Measured inside the window so that the touch font scale counts.
    const float text_w = ImGui::CalcTextSize("Resume").x;
    const float bw = std::max(2 * l.padding + text_w, l.touch ? 320.0f : 0.0f);
    const float bh =
        l.touch ? std::max(0.82f * l.row_height, ImGui::GetFrameHeight()) : ImGui::GetFrameHeight();
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - bw);
    // Closing does not return early: End and both pops must still run to keep ImGui's stacks
    // balanced.
    if (ImGui::Button("Resume", ImVec2(bw, bh))) recomp_runtime_ui_close(ui);
    ImGui::End();
    ImGui::PopStyleColor(int(sizeof colors / sizeof colors[0]));
    ImGui::PopStyleVar(7);
}
