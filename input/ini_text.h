#pragma once
// Text rules shared by the binding files: what may be written into them and which device keys
// are accepted from them.
#include <string>
#include <string_view>

// `text` without control characters (below 0x20 and 0x7F), so a name cannot start a new line,
// section or key in an INI file.
std::string ini_strip_controls(std::string_view text);
// `text` in ASCII lower case.
std::string ini_lower(std::string text);
// A device GUID as SDL prints it: exactly 32 hexadecimal digits (either case).
bool ini_is_hex_guid(std::string_view text);
// Lines longer than this are dropped whole: a cut-off tail would read as a line of its own.
constexpr std::size_t kIniMaxLine = 4096;
