#include "frontend/disc_launch_path.h"

#include "frontend/cached_paths.h"

namespace fs = std::filesystem;

// A cue sheet with a same-named data file beside it is launched through the data file, which
// the disc layer maps back to its cue sheet.
fs::path normalize_disc_path_for_launch(const fs::path& path) {
    const fs::path a = path_absolute_or_same(path);
    std::string ext = a.extension().string();
    for (char& c : ext)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (ext != ".CUE") return a;
    for (const char* data_ext : {".bin", ".BIN"}) {
        fs::path candidate = a;
        candidate.replace_extension(data_ext);
        if (path_exists_quietly(candidate)) return path_absolute_or_same(candidate);
    }
    return a;
}
