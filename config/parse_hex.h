#pragma once
// Reader of the hexadecimal strings that every configuration file uses for guest addresses,
// instruction words and masks.
#include <cstdint>
#include <string>
#include <string_view>

namespace CorvaneV4 {

// Unsigned base-16 conversion with the standard library's stoul rules (leading white space,
// optional sign, optional 0x/0X prefix, stops at the first non-digit) and a 32-bit result:
// "-1" reads as 0xFFFFFFFF whatever the host's long is, and a magnitude above 0xFFFFFFFF fails.
// A failure throws std::runtime_error with
// "config field '<label>': expected hex string, got '<text>' (<reason>)".
uint32_t parse_hex(std::string_view text, std::string_view label);

} // namespace CorvaneV4
