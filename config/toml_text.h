#pragma once
// The one way TOML text reaches the TOML library: checked for valid UTF-8 first, since TOML files
// are UTF-8 by definition and the library must never see anything else.
#include <toml.hpp>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace CorvaneV4 {

constexpr size_t kValidUtf8 = static_cast<size_t>(-1);

// Offset of the first byte where `text` stops being UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF, no cut sequence), or kValidUtf8.
size_t find_invalid_utf8(std::string_view text);

// Parses `text`, named `name` in messages. Text that is not UTF-8 raises std::runtime_error
// "<name>: not valid UTF-8 at byte offset <n>", text beyond the bounds of toml_bounds.h
// "<name>: <what breaks them>; not read"; syntax errors raise the library's own.
toml::value parse_toml_text(const std::string& text, const std::string& name);

// The whole text of a TOML file: a file that is no regular file raises std::runtime_error
// "<name>: <path> is a fifo, not a regular file" (never opened, so never waited on), a file
// larger than the bound "<name>: <n> bytes, more than ...; not read", and an unreadable one
// "<name>: cannot read file".
std::string read_toml_file_text(const std::filesystem::path& path, const std::string& name);

// Reads the whole file and parses it as parse_toml_text does; errors as read_toml_file_text.
toml::value parse_toml_file(const std::filesystem::path& path, const std::string& name);

} // namespace CorvaneV4
