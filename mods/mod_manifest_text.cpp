#include "mods/mod_manifest_text.h"

#include "core/util/sha256.h"
#include "mods/mod_plan_text.h"

#include <charconv>

namespace CorvaneV4 {

bool valid_mod_id(const std::string& id) {
    if (id.empty() || id.size() > 96 || id.front() == '.' || id.back() == '.') return false;
    for (char c : id) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
        if (!ok) return false;
    }
    return true;
}

bool valid_web_url(const std::string& url) {
    return url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0;
}

bool is_lower_sha256(const std::string& text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool parse_hex_bytes(const std::string& text, std::vector<uint8_t>& bytes) {
    std::string digits;
    for (char c : text) {
        if (c == '_' || c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r')
            continue;
        digits.push_back(c);
    }
    if (digits.size() % 2 != 0) return false;
    std::vector<uint8_t> parsed;
    parsed.reserve(digits.size() / 2);
    for (size_t i = 0; i < digits.size(); i += 2) {
        uint8_t byte = 0;
        const char* pair = digits.data() + i;
        const auto [stop, failed] = std::from_chars(pair, pair + 2, byte, 16);
        if (failed != std::errc() || stop != pair + 2) return false;
        parsed.push_back(byte);
    }
    bytes = std::move(parsed);
    return true;
}

std::string fingerprint_text(const void* data, uint64_t size) {
    uint8_t digest[32];
    psx_sha256_compute(data, size, digest);
    return hex_bytes(std::vector<uint8_t>(digest, digest + sizeof digest));
}

std::string fingerprint_text(const std::string& text) {
    return fingerprint_text(text.data(), text.size());
}

} // namespace CorvaneV4
