#include "config/toml_read.h"

#include "config/parse_hex.h"

#include <cstring>
#include <utility>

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

namespace {

bool same_place(const toml::source_location& a, const toml::source_location& b) {
    return a.line() == b.line() && a.column() == b.column() && a.region() == b.region();
}

// The dotted path from `value` down to the value at `place` ("table", "key", "key[2]").
bool find_path(const toml::value& value, const toml::source_location& place,
               std::vector<std::string>& path) {
    if (value.is_table()) {
        for (const auto& [key, member] : value.as_table()) {
            path.push_back(key);
            if (same_place(member.location(), place) || find_path(member, place, path)) return true;
            path.pop_back();
        }
    } else if (value.is_array()) {
        const toml::array& items = value.as_array();
        for (size_t i = 0; i < items.size(); ++i) {
            path.push_back("[" + std::to_string(i) + "]");
            if (same_place(items[i].location(), place) || find_path(items[i], place, path))
                return true;
            path.pop_back();
        }
    }
    return false;
}

std::string type_name(toml::value_t type) {
    switch (type) {
    case toml::value_t::boolean:
        return "a boolean (true or false)";
    case toml::value_t::integer:
        return "an integer";
    case toml::value_t::floating:
        return "a number";
    case toml::value_t::string:
        return "a string";
    case toml::value_t::array:
        return "an array";
    case toml::value_t::table:
        return "a table";
    default:
        return "a date or time";
    }
}

// The type the failed read asked for, from the library's "bad_cast to <type>".
std::string wanted_type(const char* what) {
    static const std::pair<const char*, toml::value_t> kTypes[] = {
        {"boolean", toml::value_t::boolean},   {"integer", toml::value_t::integer},
        {"floating", toml::value_t::floating}, {"string", toml::value_t::string},
        {"array", toml::value_t::array},       {"table", toml::value_t::table}};
    const std::string text = what;
    const size_t at = text.find("bad_cast to ");
    if (at == std::string::npos) return "";
    for (const auto& [name, type] : kTypes)
        if (text.compare(at + 12, std::strlen(name), name) == 0) return type_name(type);
    return "";
}

} // namespace

std::string describe_type_error(const toml::value& document, const toml::type_error& error) {
    std::vector<std::string> path;
    const toml::source_location& place = error.location();
    if (!find_path(document, place, path) || path.empty()) return "";
    const toml::value* found = &document;
    for (const std::string& step : path)
        found = step[0] == '[' ? &found->as_array().at(std::stoul(step.substr(1)))
                               : &found->as_table().at(step);
    // The key is the last named step, with the array positions after it; the tables before it.
    size_t key = path.size() - 1;
    while (key > 0 && path[key][0] == '[')
        --key;
    std::string table, name;
    for (size_t i = 0; i < key; ++i)
        table += (path[i][0] == '[' || table.empty() ? "" : ".") + path[i];
    for (size_t i = key; i < path.size(); ++i)
        name += path[i];
    const std::string wanted = wanted_type(error.what());
    return (table.empty() ? "" : "[" + table + "] ") + name + " must be " +
           (wanted.empty() ? "of another type" : wanted) + ", not " + type_name(found->type()) +
           " (line " + std::to_string(place.line()) + ")";
}

std::string to_lower_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

} // namespace CorvaneV4
