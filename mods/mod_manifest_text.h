#pragma once
// Text rules of mod manifests: ids, web addresses, SHA-256 texts and hex byte strings.
#include <cstdint>
#include <string>
#include <vector>

namespace CorvaneV4 {

// 1 to 96 characters of a-z, 0-9, "-", "." and "_", neither first nor last ".".
bool valid_mod_id(const std::string& id);
// Begins with "https://" or "http://" (lower case); the rest is not examined.
bool valid_web_url(const std::string& url);
// Exactly 64 characters of 0-9 and a-f.
bool is_lower_sha256(const std::string& text);
// Hex digits in pairs, high nibble first, either case; "_" and white space are dropped first.
// An empty text gives no bytes and true (callers refuse that themselves).
bool parse_hex_bytes(const std::string& text, std::vector<uint8_t>& bytes);
// SHA-256 of the bytes as 64 lower-case hex digits.
std::string fingerprint_text(const std::string& text);
std::string fingerprint_text(const void* data, uint64_t size);

} // namespace CorvaneV4
