#include "config/toml_text.h"

#include "config/toml_bounds.h"
#include "platform/regular_file.h"

#include <fmt/format.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace CorvaneV4 {

size_t find_invalid_utf8(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        // Sequence length and the range of its second byte, which rules out overlong forms,
        // surrogates and code points above U+10FFFF.
        size_t length = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return i;
        }
        if (i + 1 >= n || s[i + 1] < lo || s[i + 1] > hi) return i;
        for (size_t k = 2; k < length; ++k)
            if (i + k >= n || (s[i + k] & 0xC0) != 0x80) return i;
        i += length;
    }
    return kValidUtf8;
}

toml::value parse_toml_text(const std::string& text, const std::string& name) {
    const size_t bad = find_invalid_utf8(text);
    if (bad != kValidUtf8)
        throw std::runtime_error(fmt::format("{}: not valid UTF-8 at byte offset {}", name, bad));
    const std::string problem = toml_bounds_problem(text);
    if (!problem.empty()) throw std::runtime_error(fmt::format("{}: {}; not read", name, problem));
    std::istringstream stream(text);
    return toml::parse(stream, name);
}

std::string read_toml_file_text(const std::filesystem::path& path, const std::string& name) {
    std::string why;
    const int fd = platform::open_regular_for_read(path.string(), &why);
    if (fd < 0) {
        if (errno == EINVAL)
            throw std::runtime_error(name == path.string() ? why
                                                           : fmt::format("{}: {}", name, why));
        throw std::runtime_error(fmt::format("{}: cannot read file", name));
    }
    // A file too large is refused without reading it whole.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > off_t(kTomlMaxBytes)) {
        ::close(fd);
        throw std::runtime_error(
            fmt::format("{}: {}; not read", name, toml_size_problem(size_t(st.st_size))));
    }
    std::string text;
    char buf[65536];
    bool failed = false;
    while (text.size() <= kTomlMaxBytes) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failed = true;
        if (n <= 0) break;
        text.append(buf, size_t(n));
    }
    ::close(fd);
    if (failed) throw std::runtime_error(fmt::format("{}: cannot read file", name));
    return text;
}

toml::value parse_toml_file(const std::filesystem::path& path, const std::string& name) {
    return parse_toml_text(read_toml_file_text(path, name), name);
}

} // namespace CorvaneV4
