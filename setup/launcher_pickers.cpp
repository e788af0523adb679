// File pickers over zenity, run through the spawn layer with an argument vector (the title and
// patterns never pass through a shell), and the filter check of a picked file.
#include "setup/launcher_pickers.h"

#include "setup/launcher_text.h"

#include "platform/host_message_box.h"
#include "platform/spawn.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

LauncherPickHook g_pick_hook = nullptr;
LauncherMessageHook g_message_hook = nullptr;

const char* const kRejectText =
    "That file type is not allowed for this picker.\nPlease choose a file matching the filter "
    "(for PlayStation discs, select the .cue sheet).";

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_nocase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (lower(*a) != lower(*b)) return false;
    return *a == *b;
}

// Runs zenity with the arguments; the first line it prints is the pick.
int run_zenity(int kind, const char* title, const char* const* patterns, int count,
               const char* description, char* out, size_t size) {
    const std::string zenity = platform::find_in_path("zenity");
    if (zenity.empty()) return 0;
    std::vector<std::string> argv = {zenity, "--file-selection", std::string("--title=") + title};
    if (kind == kPickFolder) argv.push_back("--directory");
    if (kind == kPickSave) argv.push_back("--save");
    if (count > 0 && patterns != nullptr) {
        std::string filter = description != nullptr && description[0] != '\0' ? description : "";
        filter += filter.empty() ? "" : " |";
        for (int i = 0; i < count; ++i)
            if (patterns[i] != nullptr && patterns[i][0] != '\0')
                filter += std::string(" ") + patterns[i];
        argv.push_back("--file-filter=" + filter);
    }
    platform::RunOptions options;
    options.capture_first_line = true;
    options.max_line = 4096;
    const platform::RunResult r = platform::run_process(argv, options);
    if (!r.started || r.exit_code != 0 || r.first_line.empty()) return 0;
    lm_copy_text(out, size, r.first_line.c_str());
    return 1;
}

// One dialog: out cleared first, an empty result counted as a cancel.
int pick(int kind, const char* title, const char* const* patterns, int count,
         const char* description, char* out, size_t size) {
    if (out == nullptr || size == 0) return 0;
    out[0] = '\0';
    if (count <= 0) patterns = nullptr;
    const int got = g_pick_hook != nullptr
                        ? g_pick_hook(kind, title, patterns, count, description, out, size)
                        : run_zenity(kind, title, patterns, count, description, out, size);
    if (!got || out[0] == '\0') {
        out[0] = '\0';
        return 0;
    }
    return 1;
}

void warn(const char* title, const char* text) {
    if (g_message_hook != nullptr) {
        g_message_hook(title, text);
        return;
    }
    host_show_warning_box(title, text);
}

} // namespace

extern "C" {

void launcher_pickers_set_hooks(LauncherPickHook pick_hook, LauncherMessageHook message) {
    g_pick_hook = pick_hook;
    g_message_hook = message;
}

int launcher_native_file_picker_available(void) {
    return g_pick_hook != nullptr || !platform::find_in_path("zenity").empty();
}

int launcher_pick_rom(char* out, size_t size) {
    return pick(kPickOpen, "Select game file", nullptr, 0, nullptr, out, size);
}

int launcher_pick_folder(const char* title, char* out, size_t size) {
    return pick(kPickFolder, title != nullptr ? title : "Select folder", nullptr, 0, nullptr, out,
                size);
}

int launcher_pick_matches(const char* path, const char* const* patterns, int count) {
    if (patterns == nullptr || count <= 0) return 1;
    const char* name = path;
    for (const char* c = path; *c != '\0'; ++c)
        if (*c == '/' || *c == '\\') name = c + 1;
    const char* ext = std::strrchr(name, '.');
    for (int i = 0; i < count; ++i) {
        const char* p = patterns[i];
        if (p == nullptr || p[0] == '\0' || p[0] != '*') continue;
        if (std::strcmp(p, "*") == 0 || std::strcmp(p, "*.*") == 0) return 1;
        if (ext != nullptr && p[1] == '.' && p[2] != '\0' && equal_nocase(p + 1, ext)) return 1;
    }
    return 0;
}

int launcher_try_pick_file(const char* title, const char* const* patterns, int count,
                           const char* description, char* out, size_t size) {
    if (out == nullptr || size == 0) return -1;
    const char* shown = title != nullptr && title[0] != '\0' ? title : "Select file";
    if (!pick(kPickOpen, title != nullptr ? title : "Select file", patterns, count, description,
              out, size))
        return 0;
    if (patterns == nullptr || count <= 0) return 1;
    if (launcher_pick_matches(out, patterns, count)) return 1;
    warn(shown, kRejectText);
    out[0] = '\0';
    return 0;
}

int launcher_pick_file(const char* title, const char* const* patterns, int count,
                       const char* description, char* out, size_t size) {
    return launcher_try_pick_file(title, patterns, count, description, out, size) == 1;
}

int launcher_pick_save_file(const char* title, const char* const* patterns, int count,
                            const char* description, char* out, size_t size) {
    return pick(kPickSave, title != nullptr ? title : "Save file", patterns, count, description,
                out, size);
}

} // extern "C"
