#include "mods/mod_store_files.h"

#include <fstream>

namespace CorvaneV4 {

bool read_file(const std::filesystem::path& path, std::vector<uint8_t>& out, std::string* error) {
    std::error_code ignored;
    std::ifstream in(path, std::ios::binary);
    // A folder opens as a stream on this platform but is no file to read.
    if (!in || std::filesystem::is_directory(path, ignored)) {
        if (error) *error = "cannot open " + path.string();
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || static_cast<uint64_t>(size) > kModMaxFileBytes) {
        if (error) *error = "archive is too large";
        return false;
    }
    in.seekg(0, std::ios::beg);
    out.resize(static_cast<size_t>(size));
    if (size > 0 && !in.read(reinterpret_cast<char*>(out.data()), size)) {
        if (error) *error = "cannot read " + path.string();
        return false;
    }
    return true;
}

std::string with_forward_slashes(std::string name) {
    for (char& c : name)
        if (c == '\\') c = '/';
    return name;
}

bool safe_archive_name(const std::string& name) {
    if (name.empty() || name.size() > 512) return false;
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return false;
    }
    if (name[0] == '/' || name[0] == '\\') return false;
    const bool letter = (name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z');
    if (name.size() >= 2 && letter && name[1] == ':') return false;
    const std::filesystem::path normal = std::filesystem::path(name).lexically_normal();
    for (const std::filesystem::path& element : normal) {
        const std::string text = element.string();
        if (text.empty() || text == "." || text == "..") return false;
    }
    return true;
}

} // namespace CorvaneV4
