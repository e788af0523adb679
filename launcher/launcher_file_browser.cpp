#include "launcher/launcher_file_browser.h"
#include "setup/launcher_pickers.h"

#include "launcher/imgui_compat.h"
#include "launcher/launcher_dialogs.h"
#include "launcher/launcher_widgets.h"
#include "config/env_switch.h"
#include "platform/process_env.h"
#include "setup/launcher_text.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

BuiltinRomPicker g_rom_picker;

namespace {

template <size_t N> void put(char (&dst)[N], const std::string& text) {
    copy_utf8_bounded(dst, N, text.c_str());
}

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool is_file(const fs::path& p) {
    std::error_code ec;
    return !p.empty() && fs::is_regular_file(p, ec);
}

bool is_folder(const fs::path& p) {
    std::error_code ec;
    return !p.empty() && fs::is_directory(p, ec);
}

fs::path current_dir() {
    std::error_code ec;
    fs::path p = fs::current_path(ec);
    return ec ? fs::path(".") : p;
}

void apply_pick(LauncherModel* m, BuiltinPickerKind kind, const char* path) {
    if (m == nullptr) return;
    switch (kind) {
    case kPickBios:
        launcher_model_request_bios_path(m, path);
        break;
    case kPickToolchainZip:
        lm_set(m->toolchain_zip_path, path);
        m->error_text[0] = '\0';
        break;
    case kPickForCaller:
        if (g_rom_picker.done != nullptr) g_rom_picker.done(m, path, g_rom_picker.tag);
        break;
    default:
        launcher_model_set_rom(m, path);
        break;
    }
}

fs::path start_candidate(const LauncherModel* m, BuiltinPickerKind kind) {
    if (kind == kPickBios && m != nullptr && is_file(m->settings.bios_path))
        return m->settings.bios_path;
    if (kind == kPickToolchainZip && m != nullptr && is_file(m->toolchain_zip_path))
        return m->toolchain_zip_path;
    if (kind == kPickGameMedia) {
        if (m != nullptr && is_file(m->media_path)) return m->media_path;
        if (const char* hint = psx_env_live("RECOMP_DISC_HINT"); hint != nullptr && is_file(hint))
            return hint;
    }
    if (const char* app = platform::env_read("RECOMP_APPIMAGE_PATH"); app != nullptr) {
        const fs::path folder = fs::path(app).parent_path();
        if (is_folder(folder)) return folder;
    }
    if (const char* home = platform::env_read("HOME"); home != nullptr) return home;
    return current_dir();
}

void close_browser(bool in_popup) {
    g_rom_picker.open = false;
    if (in_popup) ImGui::CloseCurrentPopup();
}

// A save or folder pick: the folder listed, or a file name typed into it (a bare name is put
// in the listed folder). Whether an existing file may be replaced is the requester's to ask.
void take_target(LauncherModel* m, bool in_popup) {
    BuiltinRomPicker& p = g_rom_picker;
    fs::path target;
    if (p.mode == kPathPickFolder) {
        target = p.selected[0] != '\0' && is_folder(p.selected) ? fs::path(p.selected)
                                                                : fs::path(p.directory);
        if (!is_folder(target)) {
            put(p.error, "That folder does not exist or cannot be opened.");
            return;
        }
    } else {
        target = p.selected;
        if (target.empty() || target.filename().empty()) {
            put(p.error, "Type a file name for the new file.");
            return;
        }
        if (!target.has_parent_path()) target = fs::path(p.directory) / target;
        if (is_folder(target) || !is_folder(target.parent_path())) {
            put(p.error, "Choose a file name in an existing folder.");
            return;
        }
    }
    const std::string chosen = target.string();
    const PathPickDone done = p.done;
    const int tag = p.tag;
    close_browser(in_popup);
    if (done != nullptr) done(m, chosen.c_str(), tag);
}

void go_to(const fs::path& folder) {
    put(g_rom_picker.directory, folder.string());
    g_rom_picker.selected[0] = '\0';
    g_rom_picker.error[0] = '\0';
}

ImVec4 vec(const LauncherColor& c) {
    return ImVec4(c.r, c.g, c.b, c.a);
}

} // namespace

bool builtin_picker_matches(const fs::path& path) {
    if (g_rom_picker.patterns.empty()) return true;
    const std::string name = lower(path.filename().string());
    for (const std::string& raw : g_rom_picker.patterns) {
        const std::string p = lower(raw);
        if (p.empty() || p == "*" || p == "*.*") return true;
        if (p[0] == '*') {
            const std::string tail = p.substr(1);
            if (name.size() >= tail.size() &&
                name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
                return true;
        } else if (p == name) {
            return true;
        }
    }
    return false;
}

bool builtin_picker_list(const fs::path& directory, std::vector<PickerEntry>& out) {
    out.clear();
    std::error_code ec;
    fs::directory_iterator it(directory, fs::directory_options::skip_permission_denied, ec);
    if (ec) return false;
    bool whole = true;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) {
            whole = false;
            break;
        }
        std::error_code sec;
        const fs::file_status st = it->status(sec);
        if (sec) continue;
        if (fs::is_directory(st)) {
            out.push_back({it->path(), true});
        } else if (st.type() != fs::file_type::none && st.type() != fs::file_type::not_found &&
                   builtin_picker_matches(it->path())) {
            out.push_back({it->path(), false});
        }
    }
    std::sort(out.begin(), out.end(), [](const PickerEntry& a, const PickerEntry& b) {
        if (a.folder != b.folder) return a.folder;
        return lower(a.path.filename().string()) < lower(b.path.filename().string());
    });
    return whole;
}

const std::vector<PickerEntry>& builtin_picker_list_cached(const fs::path& directory, bool* whole) {
    static struct {
        fs::path directory;
        std::vector<std::string> patterns;
        fs::file_time_type stamp{};
        bool known = false, whole = false;
        std::vector<PickerEntry> entries;
    } cache;
    std::error_code ec;
    const fs::file_time_type stamp = fs::last_write_time(directory, ec);
    const bool fresh = !ec && cache.known && cache.directory == directory &&
                       cache.patterns == g_rom_picker.patterns && cache.stamp == stamp;
    if (!fresh) {
        cache.whole = builtin_picker_list(directory, cache.entries);
        cache.directory = directory;
        cache.patterns = g_rom_picker.patterns;
        cache.stamp = stamp;
        // A folder whose time cannot be read, that was cut short, or that changed within the
        // last moments (folder times tick coarsely) is listed again next time.
        const fs::file_time_type settled =
            fs::file_time_type::clock::now() - std::chrono::seconds(2);
        cache.known = !ec && cache.whole && stamp < settled;
    }
    if (whole != nullptr) *whole = cache.whole;
    return cache.entries;
}

const char* builtin_picker_popup_name() {
    switch (g_rom_picker.kind) {
    case kPickBios:
        return "Select BIOS file##builtin";
    case kPickToolchainZip:
        return "Select toolchain zip##builtin";
    case kPickForCaller: {
        // The requester's title names the dialog; it stays the same while the pick is open.
        static char name[128];
        std::snprintf(name, sizeof name, "%s##builtin", g_rom_picker.title);
        return name;
    }
    default:
        return "Select game file##builtin";
    }
}

namespace {

void open_browser(BuiltinPickerKind kind, const char* title, const char* const* patterns, int count,
                  const char* description, bool embed) {
    g_rom_picker = BuiltinRomPicker{};
    g_rom_picker.open = true;
    g_rom_picker.embed = embed;
    g_rom_picker.kind = kind;
    const char* fallback = kind == kPickBios           ? "Select BIOS file"
                           : kind == kPickToolchainZip ? "Select toolchain zip"
                                                       : "Select game file";
    put(g_rom_picker.title, title != nullptr && title[0] != '\0' ? title : fallback);
    for (int i = 0; patterns != nullptr && i < count; ++i)
        if (patterns[i] != nullptr) g_rom_picker.patterns.emplace_back(patterns[i]);
    if (description != nullptr) g_rom_picker.description = description;
}

} // namespace

void request_file_picker(LauncherModel* m, BuiltinPickerKind kind, const char* title,
                         const char* const* patterns, int count, const char* description,
                         bool embed) {
    if (launcher_native_file_picker_available()) {
        char picked[512] = {};
        // A game file with no types of its own is the plain game-file dialog.
        const int r = kind == kPickGameMedia && (patterns == nullptr || count <= 0)
                          ? launcher_pick_rom(picked, sizeof picked)
                          : launcher_try_pick_file(title, patterns, count, description, picked,
                                                   sizeof picked);
        if (r == 0) return;
        if (r == 1) {
            g_rom_picker.kind = kind;
            apply_pick(m, kind, picked);
            return;
        }
    }
    open_browser(kind, title, patterns, count, description, embed);

    fs::path candidate = start_candidate(m, kind);
    if (is_file(candidate)) {
        put(g_rom_picker.selected, candidate.string());
        candidate = candidate.parent_path();
    }
    if (candidate.empty() || !is_folder(candidate)) candidate = current_dir();
    put(g_rom_picker.directory, candidate.string());
    g_rom_picker.focus_file = true;
}

void request_path_pick(LauncherModel* m, PathPickMode mode, const char* title,
                       const char* const* patterns, int count, const char* description,
                       PathPickDone done, int tag) {
    if (done == nullptr) return;
    if (launcher_native_file_picker_available()) {
        char picked[1024] = {};
        const int got =
            mode == kPathPickFolder ? launcher_pick_folder(title, picked, sizeof picked)
            : mode == kPathPickSave
                ? launcher_pick_save_file(title, patterns, count, description, picked,
                                          sizeof picked)
                : launcher_pick_file(title, patterns, count, description, picked, sizeof picked);
        if (got && picked[0] != '\0') done(m, picked, tag);
        return;
    }
    open_browser(kPickForCaller, title, patterns, count, description, false);
    g_rom_picker.mode = mode;
    g_rom_picker.done = done;
    g_rom_picker.tag = tag;
    if (mode == kPathPickFolder) g_rom_picker.patterns.assign(1, "/"); // folders only
    const fs::path start = start_candidate(m, kPickForCaller);
    put(g_rom_picker.directory, (is_folder(start) ? start : current_dir()).string());
    g_rom_picker.focus_file = true;
}

void draw_builtin_rom_picker_contents(LauncherModel* m, const LauncherTheme& th, bool in_popup) {
    BuiltinRomPicker& p = g_rom_picker;
    ImGui::TextColored(vec(th.accent), "%s", p.title);
    ImGui::TextColored(vec(th.text_muted), "%s",
                       "Built-in browser (no desktop file-picker service required)");
    if (!p.description.empty())
        ImGui::TextColored(vec(th.text_muted), "Showing: %s", p.description.c_str());
    ImGui::Dummy(ImVec2(0, 6));

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Folder");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(500);
    if (ImGui::InputText("##builtin_picker_directory", p.directory, sizeof p.directory,
                         ImGuiInputTextFlags_EnterReturnsTrue)) {
        if (is_folder(p.directory))
            p.error[0] = '\0';
        else
            put(p.error, "That folder does not exist or cannot be opened.");
    }
    if (ImGui::Button("Up", ImVec2(82, 30))) {
        const fs::path parent = fs::path(p.directory).parent_path();
        if (!parent.empty()) go_to(parent);
    }
    ImGui::SameLine();
    if (ImGui::Button("Home", ImVec2(82, 30))) {
        if (const char* home = platform::env_read("HOME")) go_to(home);
    }

    bool whole = true;
    // Picking a folder below changes only the directory: the listing is read again next frame.
    const std::vector<PickerEntry>& entries = builtin_picker_list_cached(p.directory, &whole);
    if (!whole && p.error[0] == '\0')
        put(p.error, entries.empty() ? "Unable to open this folder."
                                     : "The folder could not be read to its end.");
    if (launcher_compat::begin_child_bordered("##builtin_picker_entries", ImVec2(0, 300))) {
        for (const PickerEntry& e : entries) {
            const std::string name = e.path.filename().string();
            const std::string shown = e.folder ? "[Folder] " + name : name;
            const std::string label = shown + "##" + e.path.string();
            const bool chosen = !e.folder && e.path.string() == p.selected;
            if (ImGui::Selectable(label.c_str(), chosen, ImGuiSelectableFlags_AllowDoubleClick)) {
                if (e.folder) {
                    go_to(e.path);
                } else {
                    put(p.selected, e.path.string());
                    p.error[0] = '\0';
                }
            }
        }
    }
    ImGui::EndChild();

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("File");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-1);
    if (p.focus_file) {
        ImGui::SetKeyboardFocusHere();
        p.focus_file = false;
    }
    ImGui::InputText("##builtin_picker_selected", p.selected, sizeof p.selected);
    if (p.error[0] != '\0') ImGui::TextColored(vec(th.warn), "%s", p.error);
    ImGui::Dummy(ImVec2(0, 6));

    if (p.kind == kPickForCaller && p.mode != kPathPickOpen) {
        if (ImGui::Button(p.mode == kPathPickFolder ? "Use this folder" : "Save here",
                          ImVec2(180, 34)))
            take_target(m, in_popup);
    } else if (ImGui::Button("Use selected file", ImVec2(180, 34))) {
        if (is_file(p.selected) && builtin_picker_matches(p.selected)) {
            apply_pick(m, p.kind, p.selected);
            close_browser(in_popup);
        } else {
            put(p.error, p.kind == kPickToolchainZip ? "Select an existing toolchain .zip archive."
                         : p.kind == kPickBios
                             ? "Select an existing BIOS image (.bin / .rom)."
                             : "Select an existing file matching this game's file types.");
        }
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(110, 34)) || (in_popup && dialog_escape()))
        close_browser(in_popup);
}
