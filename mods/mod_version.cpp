#include "mods/mod_version.h"

#include <charconv>
#include <string_view>

namespace CorvaneV4 {

namespace {

bool parse_component(std::string_view text, int64_t* out) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), *out);
    return error == std::errc() && stop == text.data() + text.size();
}

bool safe_prerelease(std::string_view text) {
    for (char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '-';
        if (!ok) return false;
    }
    return true;
}

int compare_bytes(std::string_view a, std::string_view b) {
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

template <typename T> int compare_numbers(T a, T b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

std::string_view trim_blanks(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace

SemanticVersion parse_semver(const std::string& text) {
    SemanticVersion v;
    std::string_view core = text;
    if (const size_t dash = core.find('-'); dash != std::string_view::npos) {
        v.prerelease = text.substr(dash + 1);
        core = core.substr(0, dash);
        if (!safe_prerelease(v.prerelease)) return v;
    }
    const size_t first = core.find('.');
    if (first == std::string_view::npos) return v;
    const size_t second = core.find('.', first + 1);
    if (second == std::string_view::npos) return v;
    if (!parse_component(core.substr(0, first), &v.major) ||
        !parse_component(core.substr(first + 1, second - first - 1), &v.minor) ||
        !parse_component(core.substr(second + 1), &v.patch))
        return v;
    v.valid = true;
    return v;
}

int compare_semver(const std::string& a, const std::string& b) {
    const SemanticVersion x = parse_semver(a);
    const SemanticVersion y = parse_semver(b);
    if (!x.valid || !y.valid) return compare_bytes(a, b);
    if (x.major != y.major) return compare_numbers(x.major, y.major);
    if (x.minor != y.minor) return compare_numbers(x.minor, y.minor);
    if (x.patch != y.patch) return compare_numbers(x.patch, y.patch);
    if (x.prerelease.empty() != y.prerelease.empty()) return x.prerelease.empty() ? 1 : -1;
    return compare_bytes(x.prerelease, y.prerelease);
}

bool version_satisfies(const std::string& version, const std::string& range) {
    if (range.empty() || range == "*") return true;
    std::string_view op;
    for (const char* candidate : {">=", "<=", ">", "<", "^"}) {
        if (range.rfind(candidate, 0) == 0) {
            op = candidate;
            break;
        }
    }
    if (op.empty()) return version == range;
    const std::string operand(trim_blanks(std::string_view(range).substr(op.size())));
    if (!parse_semver(operand).valid) return false;
    const int order = compare_semver(version, operand);
    if (op == ">=") return order >= 0;
    if (op == "<=") return order <= 0;
    if (op == ">") return order > 0;
    if (op == "<") return order < 0;
    const SemanticVersion v = parse_semver(version);
    return v.valid && v.major == parse_semver(operand).major && order >= 0;
}

} // namespace CorvaneV4
