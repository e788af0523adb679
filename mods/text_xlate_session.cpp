#include "mods/mod_runtime_session.h"

// Translation tables are not read yet; the game's own text stays.
extern "C" void text_xlate_init(const char* base_folder, const char* default_language) {
    (void)base_folder;
    (void)default_language;
}

extern "C" void text_xlate_set_language(const char* language) {
    (void)language;
}
