// The in-game settings overlay's model: sections, selection, input actions and value stepping.
#include "launcher/runtime_ui_internal.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr int kStatusFrames = 90;

bool same_section(const RecompRuntimeUiItem& item, const std::string& name) {
    return name == runtime_ui_item_section(item);
}

size_t list_size(const RecompRuntimeUi* ui) {
    if (!ui->in_section) return ui->sections.size();
    return recomp_runtime_ui_section_item_count(ui, ui->section);
}

void notify_open(RecompRuntimeUi* ui, int open) {
    if (ui->desc.on_open_changed) ui->desc.on_open_changed(ui->desc.user, open);
}

int64_t euclid_mod(int64_t a, int64_t n) {
    const int64_t r = a % n;
    return r < 0 ? r + n : r;
}

int64_t clamp64(int64_t v, int64_t lo, int64_t hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

void move(RecompRuntimeUi* ui, int dir) {
    const size_t n = list_size(ui);
    if (n == 0) {
        ui->item = 0;
        return;
    }
    size_t& index = ui->in_section ? ui->item : ui->section;
    index = (index % n + (dir < 0 ? n - 1 : 1)) % n;
}

void close_overlay(RecompRuntimeUi* ui) {
    ui->editing = false;
    if (!ui->open) return;
    ui->open = false;
    ui->in_section = false;
    notify_open(ui, 0);
}

} // namespace

const char* runtime_ui_item_section(const RecompRuntimeUiItem& item) {
    return item.section != nullptr && item.section[0] != '\0' ? item.section : "Settings";
}

const RecompRuntimeUiItem* runtime_ui_selected_item(const RecompRuntimeUi* ui) {
    if (ui == nullptr) return nullptr;
    return recomp_runtime_ui_section_item(ui, ui->section, ui->item);
}

void runtime_ui_set_status(RecompRuntimeUi* ui, const char* text) {
    std::snprintf(ui->status, sizeof ui->status, "%s", text);
    ui->status_frames = kStatusFrames;
}

bool runtime_ui_step_value(const RecompRuntimeUiItem& item, int v, int dir, int* out) {
    const int64_t sign = dir < 0 ? -1 : 1;
    if (item.kind == RECOMP_RUNTIME_UI_CHOICE) {
        const int64_t n = item.option_count > 0 ? int64_t(item.option_count)
                                                : int64_t(item.max) - int64_t(item.min) + 1;
        if (n < 1) return false;
        if (item.option_values != nullptr && item.option_count > 0) {
            int64_t i = 0;
            for (size_t k = 0; k < item.option_count; ++k)
                if (item.option_values[k] == v) {
                    i = int64_t(k);
                    break;
                }
            *out = item.option_values[euclid_mod(i + sign, n)];
            return true;
        }
        *out = int(int64_t(item.min) + euclid_mod(int64_t(v) - item.min + sign, n));
        return true;
    }
    if (item.kind == RECOMP_RUNTIME_UI_SWITCH) {
        *out = v == 0 ? 1 : 0;
        return true;
    }
    if (item.max < item.min) return false;
    const int64_t step = item.step < 2 ? 1 : item.step;
    *out = int(clamp64(int64_t(v) + sign * step, item.min, item.max));
    return true;
}

const char* runtime_ui_choice_label(const RecompRuntimeUiItem& item, int value) {
    if (item.option_labels == nullptr || item.option_count == 0) return nullptr;
    for (size_t k = 0; k < item.option_count; ++k) {
        const int64_t option =
            item.option_values != nullptr ? item.option_values[k] : int64_t(item.min) + int64_t(k);
        if (option == value) return item.option_labels[k];
    }
    return nullptr;
}

extern "C" RecompRuntimeUi* recomp_runtime_ui_create(const RecompRuntimeUiDesc* desc) {
    if (desc == nullptr || desc->items == nullptr || desc->item_count == 0) return nullptr;
    RecompRuntimeUi* ui = new (std::nothrow) RecompRuntimeUi;
    if (ui == nullptr) return nullptr;
    ui->desc = *desc;
    for (size_t i = 0; i < desc->item_count; ++i) {
        const char* name = runtime_ui_item_section(desc->items[i]);
        bool known = false;
        for (const std::string& s : ui->sections)
            known = known || s == name;
        if (!known) ui->sections.emplace_back(name);
    }
    return ui;
}

extern "C" void recomp_runtime_ui_destroy(RecompRuntimeUi* ui) {
    if (ui == nullptr) return;
    if (ui->open) notify_open(ui, 0);
    delete ui;
}

extern "C" int recomp_runtime_ui_is_open(const RecompRuntimeUi* ui) {
    return ui != nullptr && ui->open;
}

extern "C" int recomp_runtime_ui_wants_text_input(const RecompRuntimeUi* ui) {
    return ui != nullptr && ui->open && ui->editing;
}

extern "C" void recomp_runtime_ui_open(RecompRuntimeUi* ui) {
    if (ui == nullptr) return;
    ui->item = 0;
    ui->in_section = false;
    if (ui->open) return;
    ui->open = true;
    notify_open(ui, 1);
}

extern "C" void recomp_runtime_ui_close(RecompRuntimeUi* ui) {
    if (ui != nullptr) close_overlay(ui);
}

extern "C" void recomp_runtime_ui_enter_section(RecompRuntimeUi* ui, size_t section) {
    if (ui == nullptr || section >= ui->sections.size()) return;
    ui->section = section;
    ui->item = 0;
    ui->in_section = true;
}

extern "C" void recomp_runtime_ui_leave_section(RecompRuntimeUi* ui) {
    if (ui == nullptr) return;
    ui->in_section = false;
    ui->item = 0;
}

extern "C" size_t recomp_runtime_ui_section_count(const RecompRuntimeUi* ui) {
    return ui != nullptr ? ui->sections.size() : 0;
}

extern "C" const char* recomp_runtime_ui_section_name(const RecompRuntimeUi* ui, size_t section) {
    if (ui == nullptr || section >= ui->sections.size()) return nullptr;
    return ui->sections[section].c_str();
}

extern "C" size_t recomp_runtime_ui_section_item_count(const RecompRuntimeUi* ui, size_t section) {
    if (ui == nullptr || section >= ui->sections.size()) return 0;
    size_t n = 0;
    for (size_t i = 0; i < ui->desc.item_count; ++i)
        n += same_section(ui->desc.items[i], ui->sections[section]) ? 1 : 0;
    return n;
}

extern "C" const RecompRuntimeUiItem* recomp_runtime_ui_section_item(const RecompRuntimeUi* ui,
                                                                     size_t section, size_t n) {
    if (ui == nullptr || section >= ui->sections.size()) return nullptr;
    for (size_t i = 0; i < ui->desc.item_count; ++i) {
        if (!same_section(ui->desc.items[i], ui->sections[section])) continue;
        if (n == 0) return &ui->desc.items[i];
        --n;
    }
    return nullptr;
}

extern "C" int recomp_runtime_ui_item_enabled(const RecompRuntimeUi* ui,
                                              const RecompRuntimeUiItem* item) {
    if (ui == nullptr || item == nullptr) return 0;
    return ui->desc.is_enabled == nullptr || ui->desc.is_enabled(ui->desc.user, item) != 0;
}

extern "C" int recomp_runtime_ui_current_value(const RecompRuntimeUi* ui,
                                               const RecompRuntimeUiItem* item, int* out) {
    if (ui == nullptr || item == nullptr || out == nullptr || ui->desc.get_value == nullptr)
        return 0;
    return ui->desc.get_value(ui->desc.user, item, out) != 0;
}

extern "C" void recomp_runtime_ui_current_text(const RecompRuntimeUi* ui,
                                               const RecompRuntimeUiItem* item, char* buf,
                                               size_t size) {
    if (buf == nullptr || size == 0) return;
    buf[0] = '\0';
    if (ui == nullptr || item == nullptr || ui->desc.get_text == nullptr) return;
    if (ui->desc.get_text(ui->desc.user, item, buf, size) == 0) buf[0] = '\0';
    buf[size - 1] = '\0';
}

extern "C" int recomp_runtime_ui_commit_text(RecompRuntimeUi* ui, const RecompRuntimeUiItem* item,
                                             const char* text) {
    if (ui == nullptr || item == nullptr || ui->desc.set_text == nullptr) return 0;
    if (ui->desc.set_text(ui->desc.user, item, text != nullptr ? text : "") == 0) return 0;
    runtime_ui_set_status(ui, "Saved");
    if (ui->desc.on_changed) ui->desc.on_changed(ui->desc.user);
    return 1;
}

extern "C" void recomp_runtime_ui_adjust_current(RecompRuntimeUi* ui, int direction, int activate,
                                                 int repeat) {
    const RecompRuntimeUiItem* item = runtime_ui_selected_item(ui);
    if (item == nullptr || !recomp_runtime_ui_item_enabled(ui, item)) return;
    const RecompRuntimeUiDesc& d = ui->desc;
    if (item->kind == RECOMP_RUNTIME_UI_TEXT) {
        if (!activate || repeat) return;
        recomp_runtime_ui_current_text(ui, item, ui->edit, sizeof ui->edit);
        ui->editing = true;
        return;
    }
    if (item->kind == RECOMP_RUNTIME_UI_ACTION) {
        if (!activate || repeat) return;
        if (d.run_action != nullptr && d.run_action(d.user, item) != 0)
            runtime_ui_set_status(ui, "Done");
        return;
    }
    if (d.set_value == nullptr) return;
    int v = 0;
    if (!recomp_runtime_ui_current_value(ui, item, &v)) return;
    if (item->kind == RECOMP_RUNTIME_UI_SWITCH && repeat) return;
    int next = v;
    if (!runtime_ui_step_value(*item, v, direction, &next) || next == v) return;
    if (d.set_value(d.user, item, next) == 0) return;
    runtime_ui_set_status(ui, "Saved");
    if (d.on_changed) d.on_changed(d.user);
}

extern "C" int recomp_runtime_ui_handle_input(RecompRuntimeUi* ui, int action, int pressed,
                                              int repeat) {
    if (ui == nullptr) return 0;
    if (!ui->open) {
        if (action != RECOMP_RUNTIME_UI_TOGGLE || !pressed || repeat) return 0;
        recomp_runtime_ui_open(ui);
        return 1;
    }
    if (!pressed) return 1;
    switch (action) {
    case RECOMP_RUNTIME_UI_TOGGLE:
        if (!repeat) close_overlay(ui);
        break;
    case RECOMP_RUNTIME_UI_BACK:
        if (repeat) break;
        if (ui->in_section)
            recomp_runtime_ui_leave_section(ui);
        else
            close_overlay(ui);
        break;
    case RECOMP_RUNTIME_UI_UP:
    case RECOMP_RUNTIME_UI_DOWN:
        move(ui, action == RECOMP_RUNTIME_UI_UP ? -1 : 1);
        break;
    case RECOMP_RUNTIME_UI_LEFT:
    case RECOMP_RUNTIME_UI_RIGHT:
        if (ui->in_section)
            recomp_runtime_ui_adjust_current(ui, action == RECOMP_RUNTIME_UI_LEFT ? -1 : 1, 0,
                                             repeat);
        break;
    case RECOMP_RUNTIME_UI_ACCEPT:
        if (ui->in_section)
            recomp_runtime_ui_adjust_current(ui, 1, 1, repeat);
        else if (!repeat && ui->section < ui->sections.size())
            recomp_runtime_ui_enter_section(ui, ui->section);
        break;
    default:
        break;
    }
    return 1;
}
