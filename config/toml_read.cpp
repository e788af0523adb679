#include "config/toml_read.h"

#include "config/parse_hex.h"

namespace CorvaneV4 {

const toml::value* find_member(const toml::value& table, const std::string& key) {
    if (!table.contains(key)) return nullptr;
    return &table.as_table().at(key);
}

std::string read_string(const toml::value& value) {
    return value.as_string().str;
}

bool read_bool(const toml::value& value) {
    return value.as_boolean();
}

int64_t read_integer(const toml::value& value) {
    return value.as_integer();
}

double read_float(const toml::value& value) {
    return value.as_floating();
}

void append_hex_list(const toml::value& array, std::string_view label, std::vector<uint32_t>& out) {
    for (const toml::value& element : array.as_array())
        out.push_back(parse_hex(read_string(element), label));
}

std::string to_lower_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

} // namespace CorvaneV4
