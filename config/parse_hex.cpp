#include "config/parse_hex.h"

#include <fmt/format.h>

#include <stdexcept>

namespace CorvaneV4 {
namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_c_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

[[noreturn]] void fail(std::string_view text, std::string_view label) {
    // "stoul" is what the standard conversion reports for both of its failures.
    throw std::runtime_error(
        fmt::format("config field '{}': expected hex string, got '{}' ({})", label, text, "stoul"));
}

} // namespace

uint32_t parse_hex(std::string_view text, std::string_view label) {
    size_t i = 0;
    while (i < text.size() && is_c_space(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // The prefix only counts when a digit follows it; "0x" alone is the number 0.
    if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        hex_digit(text[i + 2]) >= 0)
        i += 2;
    if (i >= text.size() || hex_digit(text[i]) < 0) fail(text, label);
    uint64_t value = 0;
    for (; i < text.size() && hex_digit(text[i]) >= 0; ++i) {
        value = value * 16 + static_cast<uint64_t>(hex_digit(text[i]));
        if (value > 0xFFFFFFFFull) fail(text, label);
    }
    // A 32-bit unsigned conversion negates in its own width.
    uint32_t result = static_cast<uint32_t>(value);
    return negative ? static_cast<uint32_t>(0u - result) : result;
}

} // namespace CorvaneV4
