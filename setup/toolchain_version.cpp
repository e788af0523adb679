// Comparing toolchain pack versions ("v1.4", "1.10.2"). A component one side lacks counts as 0,
// so "1.2" and "1.2.0" name the same pack and neither asks for the other.
#include "setup/setup_host_internal.h"

#include <cctype>

namespace {

// Steps over a leading "v" or "V" when a digit follows it.
size_t skip_prefix(const std::string& text) {
    return text.size() >= 2 && (text[0] == 'v' || text[0] == 'V') &&
                   std::isdigit(static_cast<unsigned char>(text[1]))
               ? 1
               : 0;
}

// The number at `at` (moving past it and a following "."); false when no digit is there.
// Very long components saturate rather than wrap.
bool read_component(const std::string& text, size_t* at, unsigned long long* value) {
    size_t i = *at;
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    unsigned long long v = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        v = v > 100000000000000000ULL ? v : v * 10 + static_cast<unsigned>(text[i] - '0');
    if (i < text.size() && text[i] == '.') ++i;
    *at = i;
    *value = v;
    return true;
}

} // namespace

int compare_pack_versions(const std::string& a, const std::string& b) {
    size_t ia = skip_prefix(a), ib = skip_prefix(b);
    for (;;) {
        unsigned long long va = 0, vb = 0;
        const bool has_a = read_component(a, &ia, &va);
        const bool has_b = read_component(b, &ib, &vb);
        if (!has_a && !has_b) return 0;
        if (va != vb) return va < vb ? -1 : 1;
    }
}

bool pack_meets_min_version(const std::string& pack_root) {
    const std::string minimum = env_text("MIRDANE_TOOLCHAIN_MIN_VERSION");
    if (minimum.empty()) return true;
    char version[64];
    if (!read_pack_version(pack_root, version, sizeof version)) return false;
    return compare_pack_versions(version, minimum) >= 0;
}
