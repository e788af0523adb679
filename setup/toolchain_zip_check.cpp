// The listing check a toolchain archive passes before anything of it is unpacked. Only the
// central directory is read (a pack is far larger than what is worth holding in memory): an
// entry named absolutely, holding "..", a backslash or a control character, or lying below a
// link entry is refused, so unpacking into a fresh staging folder can write nowhere else.
// Link targets are checked after unpacking, inside staging (toolchain_staging_links_safe).
#include "setup/setup_host_internal.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kEntrySignature = 0x02014b50;
constexpr size_t kMaxDirectoryBytes = 64u << 20;

uint16_t le16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool read_at(std::FILE* f, uint64_t offset, size_t size, std::vector<unsigned char>* out) {
    out->resize(size);
    if (std::fseek(f, static_cast<long>(offset), SEEK_SET) != 0) return false;
    return std::fread(out->data(), 1, size, f) == size;
}

bool name_is_safe(const std::string& name) {
    if (name.empty() || name[0] == '/') return false;
    if (name.size() >= 2 && name[1] == ':') return false; // a drive letter
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '\\') return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        start = end + 1;
    }
    return true;
}

std::string trim_slash(std::string name) {
    while (!name.empty() && name.back() == '/')
        name.pop_back();
    return name;
}

bool refuse(std::string* error, const std::string& text) {
    if (error != nullptr) *error = text;
    return false;
}

} // namespace

bool toolchain_zip_listing_safe(const std::string& zip, std::string* error) {
    std::FILE* f = std::fopen(zip.c_str(), "rb");
    if (f == nullptr) return refuse(error, "Toolchain zip not found: " + zip);
    struct Closer {
        std::FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{f};
    if (std::fseek(f, 0, SEEK_END) != 0) return refuse(error, "Toolchain zip cannot be read.");
    const long end = std::ftell(f);
    if (end < 22) return refuse(error, "Toolchain zip is not a ZIP archive.");
    const size_t tail = static_cast<size_t>(std::min<long>(end, 22 + 65535));
    std::vector<unsigned char> buf;
    if (!read_at(f, static_cast<uint64_t>(end) - tail, tail, &buf))
        return refuse(error, "Toolchain zip cannot be read.");
    size_t eocd = std::string::npos;
    for (size_t i = tail - 22 + 1; i-- > 0;) {
        if (le32(&buf[i]) == kEndSignature) {
            eocd = i;
            break;
        }
    }
    if (eocd == std::string::npos) return refuse(error, "Toolchain zip is not a ZIP archive.");
    const uint16_t count = le16(&buf[eocd + 10]);
    const uint32_t dir_size = le32(&buf[eocd + 12]);
    const uint32_t dir_offset = le32(&buf[eocd + 16]);
    if (count == 0xffff || dir_size == 0xffffffffu || dir_offset == 0xffffffffu)
        return refuse(error, "Toolchain zip uses ZIP64, which is not supported.");
    if (dir_size > kMaxDirectoryBytes ||
        static_cast<uint64_t>(dir_offset) + dir_size > static_cast<uint64_t>(end))
        return refuse(error, "Toolchain zip is damaged.");
    std::vector<unsigned char> dir;
    if (!read_at(f, dir_offset, dir_size, &dir)) return refuse(error, "Toolchain zip is damaged.");

    std::vector<std::string> names;
    std::set<std::string> links;
    size_t at = 0;
    for (unsigned i = 0; i < count; ++i) {
        if (at + 46 > dir.size() || le32(&dir[at]) != kEntrySignature)
            return refuse(error, "Toolchain zip is damaged.");
        const unsigned made_by_os = dir[at + 5];
        const size_t name_len = le16(&dir[at + 28]);
        const size_t extra_len = le16(&dir[at + 30]);
        const size_t comment_len = le16(&dir[at + 32]);
        const uint32_t attributes = le32(&dir[at + 38]);
        if (at + 46 + name_len + extra_len + comment_len > dir.size())
            return refuse(error, "Toolchain zip is damaged.");
        const std::string name(reinterpret_cast<const char*>(&dir[at + 46]), name_len);
        if (name.find('\0') != std::string::npos || !name_is_safe(name))
            return refuse(error, "Toolchain zip holds an unsafe path: " + name);
        if (made_by_os == 3 && ((attributes >> 16) & S_IFMT) == S_IFLNK)
            links.insert(trim_slash(name));
        names.push_back(trim_slash(name));
        at += 46 + name_len + extra_len + comment_len;
    }
    // Nothing may be written through a link the archive itself creates.
    for (const std::string& name : names) {
        for (size_t cut = name.find('/'); cut != std::string::npos; cut = name.find('/', cut + 1))
            if (links.count(name.substr(0, cut)) != 0)
                return refuse(error, "Toolchain zip writes through a link: " + name);
    }
    return true;
}

bool toolchain_staging_links_safe(const std::string& staging, std::string* error) {
    std::error_code ec;
    const fs::path root = fs::canonical(staging, ec);
    if (ec) return refuse(error, "Extracted toolchain cannot be read.");
    for (fs::recursive_directory_iterator it(staging, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (!it->is_symlink(ec)) continue;
        // Resolved for real, chains of links included; a dangling one counts as leaving.
        std::error_code resolve_ec;
        const fs::path resolved = fs::canonical(it->path(), resolve_ec);
        const fs::path rel = resolved.lexically_relative(root);
        if (resolve_ec || rel.empty() || *rel.begin() == "..")
            return refuse(error, "Toolchain zip holds a link leaving the pack: " +
                                     it->path().lexically_relative(staging).string());
    }
    if (ec) return refuse(error, "Extracted toolchain cannot be read.");
    return true;
}
