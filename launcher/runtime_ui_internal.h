#pragma once
// The overlay record the model and both renderers share.
#include "launcher/runtime_ui.h"

#include <string>
#include <vector>

struct RecompRuntimeUi {
    RecompRuntimeUiDesc desc{};
    std::vector<std::string> sections; // distinct section names in first-seen order
    size_t section = 0;                // selected section
    size_t item = 0;                   // selected item within the section, in table order
    bool open = false;
    bool in_section = false;
    int status_frames = 0;
    char status[16] = {};
    bool editing = false;
    char edit[128] = {};
    // Owned by overlays of the standard constructor, freed with the overlay.
    std::vector<RecompRuntimeUiItem> owned_items;
    std::vector<const char*> view_labels;
    std::vector<int> view_values;
};

// The section name an item belongs to ("Settings" for a null or empty one).
const char* runtime_ui_item_section(const RecompRuntimeUiItem& item);
// The selected item, or null.
const RecompRuntimeUiItem* runtime_ui_selected_item(const RecompRuntimeUi* ui);
// Shows a status word ("Saved", "Done") for 90 drawn frames.
void runtime_ui_set_status(RecompRuntimeUi* ui, const char* text);
// The new value of a switch, number or choice stepped from v in direction dir (-1 or +1), worked
// out in 64 bits so that values near the limits or outside the range land inside it; false when
// the item has no value to step to.
bool runtime_ui_step_value(const RecompRuntimeUiItem& item, int v, int dir, int* out);
// The display text of a choice value: its label, or null when it has none.
const char* runtime_ui_choice_label(const RecompRuntimeUiItem& item, int value);
