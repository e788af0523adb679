#include "frontend/disc_launch_path.h"

#include <system_error>

namespace fs = std::filesystem;

namespace {

fs::path absolute_or_same(const fs::path& p) {
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    return ec ? p : a;
}

} // namespace

// A cue sheet with a same-named data file beside it is launched through the data file, which
// the disc layer maps back to its cue sheet.
fs::path normalize_disc_path_for_launch(const fs::path& path) {
    const fs::path a = absolute_or_same(path);
    std::string ext = a.extension().string();
    for (char& c : ext)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (ext != ".CUE") return a;
    for (const char* data_ext : {".bin", ".BIN"}) {
        fs::path candidate = a;
        candidate.replace_extension(data_ext);
        std::error_code ec;
        if (fs::exists(candidate, ec)) return absolute_or_same(candidate);
    }
    return a;
}
