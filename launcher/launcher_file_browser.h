#pragma once
// The single entry for the launcher's file requests (game media, BIOS image, toolchain zip):
// the launcher's own browser, an ImGui list of one folder that the player navigates.
#include "setup/launcher_model.h"
#include "setup/launcher_theme.h"

#include <filesystem>
#include <string>
#include <vector>

enum BuiltinPickerKind {
    kPickGameMedia = 0,
    kPickBios = 1,
    kPickToolchainZip = 2,
    kPickForCaller = 3, // the result goes to the requester's own function
};

// What a caller-served pick asks for: an existing file, a file to write (it may not exist
// yet) or a folder.
enum PathPickMode { kPathPickOpen = 0, kPathPickSave = 1, kPathPickFolder = 2 };
typedef void (*PathPickDone)(LauncherModel* model, const char* path, int tag);

struct BuiltinRomPicker {
    bool open = false;
    bool embed = false;
    bool focus_file = false;
    BuiltinPickerKind kind = kPickGameMedia;
    char title[96] = "Select game file";
    char directory[1024] = {};
    char selected[1024] = {};
    char error[256] = {};
    std::vector<std::string> patterns; // empty: every file
    std::string description;
    PathPickMode mode = kPathPickOpen;
    PathPickDone done = nullptr; // kPickForCaller
    int tag = 0;
};
extern BuiltinRomPicker g_rom_picker;

struct PickerEntry {
    std::filesystem::path path;
    bool folder = false;
};

void request_file_picker(LauncherModel* model, BuiltinPickerKind kind, const char* title,
                         const char* const* patterns, int pattern_count, const char* description,
                         bool embed);
// Every other pick of the launcher (memory cards, mod packages, folders): the desktop dialog
// when there is one, answered at once; otherwise the launcher's own browser, whose choice
// reaches `done` on a later frame. A cancel calls nothing.
void request_path_pick(LauncherModel* model, PathPickMode mode, const char* title,
                       const char* const* patterns, int pattern_count, const char* description,
                       PathPickDone done, int tag);
void draw_builtin_rom_picker_contents(LauncherModel* model, const LauncherTheme& theme,
                                      bool in_popup);
bool builtin_picker_matches(const std::filesystem::path& path);

// The folder's entries as the browser lists them (folders first, then matching files, each
// group by lower-cased name). A folder that cannot be read, or stops being readable part-way,
// gives what was read and false; nothing is thrown.
bool builtin_picker_list(const std::filesystem::path& directory, std::vector<PickerEntry>& out);
// The same listing as the browser draws it every frame: kept while the folder's modification
// time, path and the patterns stay the same (a folder of thousands of entries takes longer to
// list than a frame lasts). *whole as builtin_picker_list's result.
const std::vector<PickerEntry>& builtin_picker_list_cached(const std::filesystem::path& directory,
                                                           bool* whole);
// The popup that holds the browser when it is not embedded ("Select ... file##builtin").
const char* builtin_picker_popup_name();
