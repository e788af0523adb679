/*
 * Joins path texts onto a root, tests whether a path lies under a folder, finds a project's root
 * by walking upwards, and cuts the file name off a path text. The functions keep no state between
 * calls.
 */
#include "config/project_paths.h"

#include "config/game_config.h"

#include <system_error>

namespace CorvaneV4 {

namespace fs = std::filesystem;

fs::path project_path(const fs::path& root, const std::string& text) {
    return fs::absolute(root / fs::path(text));
}

bool path_stays_inside(const fs::path& root, const fs::path& candidate) {
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(fs::absolute(root), ec);
    if (ec) return false;
    const fs::path target = fs::weakly_canonical(fs::absolute(candidate), ec);
    if (ec) return false;
    auto b = base.begin(), t = target.begin();
    for (; b != base.end(); ++b, ++t) {
        // A trailing separator shows up as one empty element; it adds nothing to the prefix.
        if (b->empty()) continue;
        // Whole path elements are compared, so with root /p/game the candidate /p/game2 is refused
        // although its text begins the same way.
        if (t == target.end() || *b != *t) return false;
    }
    return true;
}

fs::path find_project_root(const fs::path& file) {
    const fs::path start = fs::absolute(file).parent_path();
    fs::path dir = start;
    for (int depth = 0; depth < 8; ++depth) {
        for (const char* marker : {".gitignore", ".git", "CMakeLists.txt"}) {
            std::error_code ec;
            // The status is that of the marker itself, so even a dangling link counts. With no
            // marker in eight folders, the file's own folder is returned.
            if (fs::symlink_status(dir / marker, ec).type() != fs::file_type::not_found && !ec)
                return dir;
        }
        const fs::path parent = dir.parent_path();
        if (parent == dir) break;
        dir = parent;
    }
    return start;
}

std::string last_path_component(const std::string& text) {
    const size_t separator = text.find_last_of("/\\");
    return separator == std::string::npos ? text : text.substr(separator + 1);
}

} // namespace CorvaneV4
