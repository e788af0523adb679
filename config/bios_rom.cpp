#include "config/bios_rom.h"

#include "config/toml_read.h"

#include <system_error>

namespace CorvaneV4 {
namespace {

namespace fs = std::filesystem;

bool exists_quietly(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    return status.type() != fs::file_type::none && status.type() != fs::file_type::not_found;
}

// The first regular file (a link counts by its target) of model `token`, in listing order.
fs::path find_model_in(const fs::path& dir, const std::string& token) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return {};
    fs::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        const fs::file_status status = it->status(type_ec);
        if (type_ec || !fs::is_regular_file(status)) continue;
        if (bios_name_matches(it->path(), token)) return it->path();
    }
    return {};
}

std::string to_upper_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

} // namespace

std::string bios_model_token(const fs::path& path) {
    std::string stem = path.stem().string();
    const size_t dash = stem.rfind('-');
    if (dash != std::string::npos) stem = stem.substr(dash + 1);
    return to_upper_ascii(stem);
}

bool bios_name_matches(const fs::path& path, const std::string& token) {
    if (token.empty()) return false;
    const std::string ext = to_lower_ascii(path.extension().string());
    if (ext != ".bin" && ext != ".rom") return false;
    return bios_model_token(path) == token;
}

fs::path resolve_bios_rom(const fs::path& path) {
    if (path.empty()) return path;
    std::error_code ec;
    if (exists_quietly(path) && !fs::is_directory(path, ec)) return path;
    const std::string token = bios_model_token(path);
    const fs::path dir = path.parent_path();
    for (const fs::path& place : {dir, dir / "bios"}) {
        fs::path found = find_model_in(place, token);
        if (!found.empty()) return found;
    }
    return path;
}

} // namespace CorvaneV4
