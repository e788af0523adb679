#pragma once
// Small typed readers over toml11 values shared by the configuration loaders. Absent keys are
// the caller's business (find_member returns null); a value of the wrong TOML type raises the
// library's own type error, which names the key and its place in the file.
#include <toml.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace CorvaneV4 {

// The member `key` of `table`, or null when absent. A `table` that is not a TOML table raises
// the library's type error.
const toml::value* find_member(const toml::value& table, const std::string& key);

std::string read_string(const toml::value& value);
bool read_bool(const toml::value& value);
int64_t read_integer(const toml::value& value);
double read_float(const toml::value& value);

// An array of hex strings, each read with parse_hex under `label` and appended to `out`.
void append_hex_list(const toml::value& array, std::string_view label, std::vector<uint32_t>& out);

// A type error of the library said in the file's own terms: "[table] key must be a boolean, not
// a string (line 14)", the key found in `document` by the error's place. Empty when no value of
// the document sits at that place.
std::string describe_type_error(const toml::value& document, const toml::type_error& error);

// ASCII lower-casing, byte by byte.
std::string to_lower_ascii(std::string text);

} // namespace CorvaneV4
