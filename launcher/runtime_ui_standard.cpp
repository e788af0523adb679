// The overlay's ready-made settings: display, graphics, audio and system items by a bit mask.
#include "launcher/runtime_ui_internal.h"

#include <cstdint>
#include <new>

namespace {

// Builds an overlay from the rows of a fixed table that a bit mask picks, followed by the caller's
// extra items. recomp_runtime_ui_create_standard gathers the items and the view mode choices in
// local vectors, creates the overlay from them and then moves the vectors into it, so the tables
// live as long as the overlay. Only the item records are copied: the strings they point to stay
// with their owners and must outlive it too.
const char* const kFullscreen[] = {"Windowed", "Borderless", "Exclusive"};
const char* const kTextureFilter[] = {"Nearest", "Linear"};
const char* const kFmvFilter[] = {"Nearest", "Bilinear", "Sharp", "Bicubic"};

// Tells which rows need work at run time: kSwitch and kFixed keep the table's limits, the two
// scales take their maximum from the descriptor, and kViewMode gets its choices there.
enum Range { kSwitch, kFixed, kWindowScale, kResolutionScale, kViewMode };

// One row of the table. Its bit is tested against standard_mask, and the view mode row must match
// RECOMP_RUNTIME_UI_STD_VIEW_MODE, the flag under which its choices are collected.
struct StandardItem {
    uint64_t bit;
    const char* key;
    const char* section;
    const char* label;
    const char* description;
    int kind;
    Range range;
    int min, max, step;
    const char* const* labels;
    size_t label_count;
};

// In item order: the FMV filter's bit is the highest but it sits among the graphics items.
const StandardItem kStandard[] = {
    {0x1, "display.fullscreen", "Display", "Fullscreen", "Choose windowed or fullscreen output.",
     RECOMP_RUNTIME_UI_CHOICE, kFixed, 0, 2, 1, kFullscreen, 3},
    {0x2, "display.window_scale", "Display", "Window scale",
     "Resize the window in native-size steps.", RECOMP_RUNTIME_UI_NUMBER, kWindowScale, 1, 8, 1,
     nullptr, 0},
    {0x4, "display.view_mode", "Display", "View mode",
     "Native, fixed widescreen, or live window aspect.", RECOMP_RUNTIME_UI_CHOICE, kViewMode, 0, 2,
     1, nullptr, 0},
    {0x8, "display.widescreen_hud", "Display", "Edge HUD",
     "Anchor status groups to widescreen edges.", RECOMP_RUNTIME_UI_SWITCH, kSwitch, 0, 1, 1,
     nullptr, 0},
    {0x10, "graphics.integer_scale", "Graphics", "Integer scaling",
     "Snap output to whole native-pixel multiples.", RECOMP_RUNTIME_UI_SWITCH, kSwitch, 0, 1, 1,
     nullptr, 0},
    {0x20, "graphics.linear_filter", "Graphics", "Linear filter", "Smooth the final game image.",
     RECOMP_RUNTIME_UI_SWITCH, kSwitch, 0, 1, 1, nullptr, 0},
    {0x40, "graphics.texture_filter", "Graphics", "Texture filtering",
     "Choose nearest or linear sampling.", RECOMP_RUNTIME_UI_CHOICE, kFixed, 0, 1, 1,
     kTextureFilter, 2},
    {0x10000, "graphics.fmv_filter", "Graphics", "FMV filtering",
     "Choose how full-motion video is scaled up.", RECOMP_RUNTIME_UI_CHOICE, kFixed, 0, 3, 1,
     kFmvFilter, 4},
    {0x80, "graphics.resolution_scale", "Graphics", "Resolution scale",
     "Set the internal rendering resolution.", RECOMP_RUNTIME_UI_NUMBER, kResolutionScale, 1, 8, 1,
     nullptr, 0},
    {0x100, "graphics.color_correction", "Graphics", "Color correction",
     "Use display-aware handheld color correction.", RECOMP_RUNTIME_UI_SWITCH, kSwitch, 0, 1, 1,
     nullptr, 0},
    {0x200, "graphics.lcd_ghosting", "Graphics", "LCD ghosting",
     "Simulate the original LCD response.", RECOMP_RUNTIME_UI_SWITCH, kSwitch, 0, 1, 1, nullptr, 0},
    {0x400, "audio.enabled", "Audio", "Audio", "Enable or mute game audio output.",
     RECOMP_RUNTIME_UI_SWITCH, kSwitch, 0, 1, 1, nullptr, 0},
    {0x800, "audio.volume", "Audio", "Volume", "Set the in-game mixer volume.",
     RECOMP_RUNTIME_UI_NUMBER, kFixed, 0, 100, 5, nullptr, 0},
    {0x1000, "system.resume", "System", "Resume game", "Close settings and return to the game.",
     RECOMP_RUNTIME_UI_ACTION, kFixed, 0, 0, 1, nullptr, 0},
    {0x2000, "system.save_state", "System", "Save state", "Save the current state.",
     RECOMP_RUNTIME_UI_ACTION, kFixed, 0, 0, 1, nullptr, 0},
    {0x4000, "system.load_state", "System", "Load state", "Load the current state slot.",
     RECOMP_RUNTIME_UI_ACTION, kFixed, 0, 0, 1, nullptr, 0},
    {0x8000, "system.reset", "System", "Reset game", "Reset the emulated machine.",
     RECOMP_RUNTIME_UI_ACTION, kFixed, 0, 0, 1, nullptr, 0},
};

// Each turn clears the lowest set bit: 0xC00 becomes 0x800, then 0, which makes 2.
int set_bits(uint64_t mask) {
    int n = 0;
    for (; mask != 0; mask &= mask - 1)
        ++n;
    return n;
}

} // namespace

extern "C" RecompRuntimeUi*
recomp_runtime_ui_create_standard(const RecompRuntimeUiStandardDesc* desc) {
    if (desc == nullptr) return nullptr;
    // A count without an array is ignored.
    const size_t extra = desc->extra_items != nullptr ? desc->extra_count : 0;
    if (set_bits(desc->standard_mask) + extra == 0) return nullptr;
    std::vector<RecompRuntimeUiItem> items;
    std::vector<const char*> view_labels;
    std::vector<int> view_values;
    // SIZE_MAX means no view mode item. An index is kept, not a pointer, because later push_back
    // calls may move the items.
    size_t view_index = SIZE_MAX;
    // Running out of memory while the lists are built becomes a null result, so that exception
    // doesn't cross the C interface.
    try {
        if (desc->standard_mask & RECOMP_RUNTIME_UI_STD_VIEW_MODE) {
            const char* const defaults[3] = {"Native", "16:9 fixed", "Adaptive"};
            for (int mode = 0; mode < 3; ++mode) {
                // Mode 0 needs no option bit. Options of 0x4 alone give Native and Adaptive with
                // the values 0 and 2, so a choice's position can differ from its mode number; that
                // is why the values are stored beside the labels.
                if (mode == 1 && !(desc->view_mode_options & 0x2)) continue;
                if (mode == 2 && !(desc->view_mode_options & 0x4)) continue;
                const char* given = desc->view_mode_labels[mode];
                view_labels.push_back(given != nullptr ? given : defaults[mode]);
                view_values.push_back(mode);
            }
        }
        for (const StandardItem& s : kStandard) {
            if (!(desc->standard_mask & s.bit)) continue;
            RecompRuntimeUiItem item{};
            item.key = s.key;
            item.section = s.section;
            item.label = s.label;
            item.description = s.description;
            item.kind = s.kind;
            item.min = s.min;
            item.max = s.max;
            item.step = s.step;
            item.option_labels = s.labels;
            item.option_count = s.label_count;
            // A limit of zero or less means the default of 8.
            if (s.range == kWindowScale)
                item.max = desc->window_scale_max > 0 ? desc->window_scale_max : 8;
            if (s.range == kResolutionScale)
                item.max = desc->resolution_scale_max > 0 ? desc->resolution_scale_max : 8;
            // Taken before the push, so the size is the index the item is about to get.
            if (s.range == kViewMode) view_index = items.size();
            items.push_back(item);
        }
        for (size_t i = 0; i < extra; ++i)
            items.push_back(desc->extra_items[i]);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // Works on a copy, so the caller's descriptor is untouched; any item table set in its base is
    // replaced.
    RecompRuntimeUiDesc base = desc->base;
    base.items = items.data();
    base.item_count = items.size();
    RecompRuntimeUi* ui = recomp_runtime_ui_create(&base);
    // The local vectors free themselves here, as nothing has been moved yet.
    if (ui == nullptr) return nullptr;
    // The vectors' buffers move with them, so the item table and its option lists stay put.
    ui->owned_items = std::move(items);
    ui->view_labels = std::move(view_labels);
    ui->view_values = std::move(view_values);
    // Attached only now, when the lists have reached their final owner. The count is the number of
    // modes offered, from 1 to 3.
    if (view_index != SIZE_MAX) {
        RecompRuntimeUiItem& item = ui->owned_items[view_index];
        item.option_labels = ui->view_labels.data();
        item.option_count = ui->view_labels.size();
        item.option_values = ui->view_values.data();
    }
    // Points the overlay at the table it now owns. The item and view vectors must not grow after
    // this, since a reallocation would leave these pointers dangling.
    ui->desc.items = ui->owned_items.data();
    return ui;
}
