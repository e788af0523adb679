// The refusals of the memory-card slots, shown to the player: a chosen file that is not a card,
// and a new card that could not be made.
#include "setup/launcher_model.h"
#include "setup/launcher_text.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

const char* file_part(const char* path) {
    const char* slash = std::strrchr(path, '/');
    const char* back = std::strrchr(path, '\\');
    if (back != nullptr && (slash == nullptr || back > slash)) slash = back;
    return slash != nullptr ? slash + 1 : path;
}

} // namespace

extern "C" int lm_memcard_admitted(LauncherModel* m, int slot, const char* path) {
    if (m == nullptr || m->memcard_inspect == nullptr || path == nullptr || path[0] == '\0')
        return 1;
    // A file that is not there yet becomes a fresh card when the game first writes it.
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return 1;
    RecompLauncherCMemcard card;
    std::memset(&card, 0, sizeof card);
    if (!m->memcard_inspect(path, &card) || card.valid != 0) return 1;
    const auto size = std::filesystem::file_size(path, ec);
    char text[1024];
    std::snprintf(text, sizeof text,
                  "\"%s\" is not a memory card: a PlayStation memory card image is 131,072 bytes "
                  "and begins with \"MC\", and this file (%llu bytes) is not one.\n\nMemory Card "
                  "%d keeps its current card. Use the file anyway only if you are sure it is the "
                  "card you want.",
                  file_part(path), ec ? 0ULL : static_cast<unsigned long long>(size), slot + 1);
    lm_set(m->notice_path, path);
    m->notice_slot = slot;
    launcher_model_show_notice(m, "Not a Memory Card", text, kLmNoticeUseMemcard);
    return 0;
}

extern "C" void lm_memcard_not_created(LauncherModel* m, const char* path) {
    std::error_code ec;
    const bool taken = std::filesystem::exists(path, ec);
    const std::string text =
        std::string("No new memory card was made at \"") + file_part(path) + "\": " +
        (taken ? "a file of that name is already there, and a new card never replaces a file. "
                 "Choose a new name, or use Browse to pick that file."
               : "the file could not be written. Check that the folder exists and is writable.") +
        "\n\n" + path;
    launcher_model_show_notice(m, "Memory Card Not Created", text.c_str(), kLmNoticeNone);
}
