#include "config/game_toml_edit.h"

namespace CorvaneV4 {

// The in-place editor is not built yet: the project file is left as its author wrote it.
bool upsert_game_toml_controller_bool(const std::filesystem::path& config_path,
                                      const std::string& key, bool value) {
    (void)config_path;
    (void)key;
    (void)value;
    return false;
}

} // namespace CorvaneV4
