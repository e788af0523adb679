// The card panel's management operations over the runtime's card store. Before the machine
// exists its two slots are free: each operation binds them to the launcher's card paths, does
// its work through the store (which writes every file through a temporary) and leaves the
// machine to bind them afresh when PLAY builds it.
#include "setup/launcher_card_ops.h"

#include "input/memcard.h"
#include "platform/atomic_file.h"
#include "platform/regular_file.h"
#include "setup/launcher_text.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

LauncherCardOps g_card_ops;

namespace {

// The outcome line under the cards; `format` takes up to two texts.
void say(bool failed, const char* format, const char* a, const char* b = "") {
    std::snprintf(g_card_ops.status, sizeof g_card_ops.status, format, a, b);
    g_card_ops.status_failed = failed ? 1 : 0;
}

bool valid(const LauncherModel* m, int slot) {
    return m != nullptr && (slot == 0 || slot == 1);
}

bool exists(const char* path) {
    std::error_code ec;
    return path != nullptr && path[0] != '\0' && fs::exists(path, ec);
}

const char* name_of(const char* path) {
    const char* name = path;
    for (const char* c = path; *c != '\0'; ++c)
        if (*c == '/' || *c == '\\') name = c + 1;
    return name;
}

// The store's slots take the launcher's current card paths and their files' contents.
void stage(const LauncherModel* m) {
    memcard_rebind_paths(m->settings.memcard_path[0], m->settings.memcard_path[1]);
    memcard_reload_bound();
}

bool read_image(const char* path, std::vector<uint8_t>& out) {
    FILE* f = platform::fopen_regular(path, nullptr); // a fifo would hold the launcher
    if (f == nullptr) return false;
    out.assign(MEMCARD_SIZE + 1, 0);
    const size_t got = std::fread(out.data(), 1, out.size(), f);
    std::fclose(f);
    out.resize(got);
    return got == MEMCARD_SIZE;
}

void wait_for(int op, int slot, const char* path, const char* question) {
    g_card_ops.pending = op;
    g_card_ops.slot = slot;
    lm_set(g_card_ops.path, path != nullptr ? path : "");
    lm_set(g_card_ops.question, question);
}

int do_import(LauncherModel* m, int slot, const char* image) {
    std::vector<uint8_t> data;
    if (!read_image(image, data)) {
        say(true, "%s is not a memory card image (131,072 bytes).", name_of(image));
        return -1;
    }
    stage(m);
    if (memcard_import_raw(static_cast<uint32_t>(slot), data.data()) != 0) {
        say(true, "Could not write %s; the card is unchanged.",
            name_of(m->settings.memcard_path[slot]));
        return -1;
    }
    lm_inspect_memcard(m, slot);
    say(false, "Imported %s into %s.", name_of(image), name_of(m->settings.memcard_path[slot]));
    return 1;
}

int do_export(LauncherModel* m, int slot, const char* target) {
    stage(m);
    std::vector<uint8_t> data(MEMCARD_SIZE);
    if (memcard_export_raw(static_cast<uint32_t>(slot), data.data()) != 0) {
        say(true, "%s could not be read; nothing was exported.",
            name_of(m->settings.memcard_path[slot]));
        return -1;
    }
    std::string why;
    if (!platform::write_file_atomic(target, data.data(), data.size(), &why)) {
        say(true, "Could not write %s: %s", name_of(target), why.c_str());
        return -1;
    }
    say(false, "Exported %s to %s.", name_of(m->settings.memcard_path[slot]), target);
    return 1;
}

int do_format(LauncherModel* m, int slot, const char* path) {
    if (memcard_format_file(path) != 0) {
        say(true, "Could not write a blank card to %s.", path);
        return -1;
    }
    lm_set(m->settings.memcard_path[slot], path);
    lm_inspect_memcard(m, slot);
    say(false, "%s is now a blank card.", name_of(path));
    return 1;
}

} // namespace

extern "C" {

void launcher_card_ops_reset(void) {
    std::memset(&g_card_ops, 0, sizeof g_card_ops);
}

int launcher_card_request_import(LauncherModel* m, int slot, const char* image) {
    if (!valid(m, slot) || image == nullptr || image[0] == '\0') return -1;
    const char* card = m->settings.memcard_path[slot];
    if (card[0] == '\0') {
        say(true, "Memory Card %s has no file to import into.", slot == 0 ? "1" : "2");
        return -1;
    }
    std::vector<uint8_t> probe;
    if (!read_image(image, probe)) {
        say(true, "%s is not a memory card image (131,072 bytes).", name_of(image));
        return -1;
    }
    if (!exists(card)) return do_import(m, slot, image);
    char q[640];
    std::snprintf(q, sizeof q, "Replace everything on %s with the saves of %s?", name_of(card),
                  name_of(image));
    wait_for(kCardOpImport, slot, image, q);
    return 0;
}

int launcher_card_request_export(LauncherModel* m, int slot, const char* target) {
    if (!valid(m, slot) || target == nullptr || target[0] == '\0') return -1;
    if (!exists(target)) return do_export(m, slot, target);
    char q[640];
    std::snprintf(q, sizeof q, "%s already exists. Replace it with a copy of %s?", name_of(target),
                  name_of(m->settings.memcard_path[slot]));
    wait_for(kCardOpExport, slot, target, q);
    return 0;
}

int launcher_card_request_format(LauncherModel* m, int slot) {
    if (!valid(m, slot)) return -1;
    const char* card = m->settings.memcard_path[slot];
    if (card[0] == '\0') return -1;
    if (!exists(card)) return do_format(m, slot, card);
    char q[640];
    std::snprintf(q, sizeof q, "Erase every save on %s? This cannot be undone.", name_of(card));
    wait_for(kCardOpFormat, slot, card, q);
    return 0;
}

int launcher_card_request_new(LauncherModel* m, int slot, const char* path) {
    if (!valid(m, slot) || path == nullptr || path[0] == '\0') return -1;
    if (!exists(path)) {
        launcher_model_new_memcard(m, slot, path);
        if (std::strcmp(m->settings.memcard_path[slot], path) != 0) {
            say(true, "Could not create %s.", path);
            return -1;
        }
        say(false, "Created %s.", name_of(path));
        return 1;
    }
    char q[640];
    std::snprintf(q, sizeof q, "%s already exists. Replace it with a blank card?", name_of(path));
    wait_for(kCardOpFormat, slot, path, q);
    return 0;
}

int launcher_card_request_move(LauncherModel* m, const char* folder) {
    if (m == nullptr || folder == nullptr || folder[0] == '\0') return -1;
    stage(m);
    // The store refuses a folder that already holds a different card: nothing is overwritten.
    if (memcard_rebind_dir(folder) != 0) {
        say(true, "The cards were not moved: %s already holds other cards or cannot be written.",
            folder);
        return -1;
    }
    for (int s = 0; s < 2; ++s) {
        const char* bound = nullptr;
        memcard_debug_info(static_cast<uint32_t>(s), &bound, nullptr, nullptr, nullptr);
        if (bound != nullptr && bound[0] != '\0') {
            lm_set(m->settings.memcard_path[s], bound);
            lm_inspect_memcard(m, s);
        }
    }
    say(false, "Memory cards moved to %s.", folder);
    return 1;
}

void launcher_card_confirm_accept(LauncherModel* m) {
    const int op = g_card_ops.pending;
    g_card_ops.pending = kCardOpNone;
    if (!valid(m, g_card_ops.slot)) return;
    switch (op) {
    case kCardOpImport:
        do_import(m, g_card_ops.slot, g_card_ops.path);
        break;
    case kCardOpExport:
        do_export(m, g_card_ops.slot, g_card_ops.path);
        break;
    case kCardOpFormat:
        do_format(m, g_card_ops.slot, g_card_ops.path);
        break;
    default:
        break;
    }
}

void launcher_card_confirm_cancel(void) {
    g_card_ops.pending = kCardOpNone;
    g_card_ops.status[0] = '\0';
}

} // extern "C"
