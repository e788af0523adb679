#include "config/switch_store.h"

#include "config/toml_text.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace CorvaneV4 {
namespace {

bool whole_number(const std::string& text, long long* out) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long long n = std::strtoll(text.c_str(), &end, 0);
    if (errno == ERANGE || end != text.c_str() + text.size()) return false;
    *out = n;
    return true;
}

} // namespace

const char* switch_expected(SwitchType type) {
    switch (type) {
    case SwitchType::flag:
        return "a boolean (true or false)";
    case SwitchType::number:
        return "an integer (or a string holding one)";
    case SwitchType::text:
        return "a string";
    }
    return "?";
}

std::optional<std::string> switch_value_text(SwitchType type, const SwitchValue& value) {
    using Kind = SwitchValue::Kind;
    switch (type) {
    case SwitchType::flag:
        if (value.kind == Kind::boolean) return std::string(value.boolean ? "1" : "0");
        return std::nullopt;
    case SwitchType::number: {
        if (value.kind == Kind::integer) return std::to_string(value.integer);
        long long n = 0;
        if (value.kind == Kind::string && whole_number(value.text, &n)) return value.text;
        return std::nullopt;
    }
    case SwitchType::text:
        // The readers hand out C strings: a NUL inside would cut the value short unseen.
        if (value.kind == Kind::string && value.text.find('\0') == std::string::npos)
            return value.text;
        return std::nullopt;
    }
    return std::nullopt;
}

SwitchValue switch_value_of(const toml::value& value) {
    SwitchValue v;
    if (value.is_boolean()) {
        v.kind = SwitchValue::Kind::boolean;
        v.boolean = value.as_boolean();
    } else if (value.is_integer()) {
        v.kind = SwitchValue::Kind::integer;
        v.integer = value.as_integer();
    } else if (value.is_string()) {
        v.kind = SwitchValue::Kind::string;
        v.text = value.as_string().str;
    }
    return v;
}

std::vector<std::string> switch_store_read_table(const toml::value& root, const std::string& file,
                                                 PsxSwitchLayer layer) {
    std::vector<std::string> errors;
    if (!root.is_table() || !root.contains("switches")) return errors;
    const toml::value& table = root.as_table().at("switches");
    if (!table.is_table()) {
        errors.push_back(fmt::format("{}: [switches] must be a table of switch names", file));
        return errors;
    }
    for (const auto& [key, value] : table.as_table()) {
        const SwitchRow* row = switch_find(key.c_str());
        if (!row) {
            errors.push_back(fmt::format("{}: [switches] {}: not a switch of this program (see "
                                         "corvane --help-switches)",
                                         file, key));
            continue;
        }
        if (row->scope == SwitchScope::debug) {
            errors.push_back(fmt::format("{}: [switches] {}: a debug switch, set only from the "
                                         "environment or the debug server",
                                         file, key));
            continue;
        }
        const std::optional<std::string> text =
            switch_value_text(row->type, switch_value_of(value));
        if (!text) {
            errors.push_back(fmt::format("{}: [switches] {}: expected {} for a {} switch", file,
                                         key, switch_expected(row->type),
                                         switch_type_name(row->type)));
            continue;
        }
        psx_switch_layer_set(row->name, layer, text->c_str());
    }
    return errors;
}

std::vector<std::string> switch_store_load_file(const std::filesystem::path& path,
                                                PsxSwitchLayer layer) {
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return {};
    toml::value root;
    try {
        root = parse_toml_file(path, path.string());
    } catch (const std::exception&) {
        return {};
    }
    return switch_store_read_table(root, path.string(), layer);
}

const char* switch_layer_name(PsxSwitchLayer layer) {
    static const char* const kNames[] = {"default", "user_file", "game_file", "environment",
                                         "debug_server"};
    return layer >= PSX_SWITCH_DEFAULT && layer < PSX_SWITCH_LAYER_COUNT ? kNames[layer] : "?";
}

SwitchSetResult switch_store_set(const char* name, const SwitchValue& value) {
    SwitchSetResult result;
    const SwitchRow* row = switch_find(name);
    if (!row) {
        result.error = fmt::format("unknown switch: {}", name ? name : "");
        return result;
    }
    const std::optional<std::string> text = switch_value_text(row->type, value);
    if (!text) {
        result.error = fmt::format("{} is a {} switch: expected {}", row->name,
                                   switch_type_name(row->type), switch_expected(row->type));
        return result;
    }
    result.now = !psx_switch_layer_set(row->name, PSX_SWITCH_DEBUG_SERVER, text->c_str());
    result.ok = true;
    return result;
}

} // namespace CorvaneV4
