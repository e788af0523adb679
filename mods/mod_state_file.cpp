// The player's selections in root/state.toml: written as plain text by the store itself and
// replaced in one rename, read back with the TOML library.
#include "config/toml_text.h"
#include "mods/mod_manifest_reading.h"
#include "mods/mod_manifest_text.h"
#include "mods/mod_package_manager.h"
#include "platform/atomic_file.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

namespace CorvaneV4 {

namespace fs = std::filesystem;

namespace {

// A TOML basic string. Control characters other than line feed and carriage return (possible
// in choice values a manifest declares with escapes) become \uXXXX so the file always reads.
std::string quote_toml(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[7];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Bare keys stay bare; anything else (ids may hold ".") is quoted so it reads back as one key.
std::string toml_key(const std::string& key) {
    bool bare = !key.empty();
    for (char c : key)
        bare &= (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '_';
    return bare ? key : quote_toml(key);
}

void write_pairs(std::string& out, const char* header,
                 const std::map<std::string, std::string>& pairs) {
    if (pairs.empty()) return;
    out += header;
    out += '\n';
    for (const auto& [key, value] : pairs)
        out += toml_key(key) + " = " + quote_toml(value) + "\n";
}

bool is_legacy(const ModPackage* package) {
    return package && package->features.size() == 1 && package->features[0].legacy;
}

using manifest::refuse;

// Option values of a hand-edited file may be booleans, integers or strings.
std::map<std::string, std::string> read_values(const toml::value& table, const char* message) {
    std::map<std::string, std::string> values;
    for (const auto& [key, value] : table.as_table()) {
        if (value.is_boolean())
            values[key] = value.as_boolean() ? "true" : "false";
        else if (value.is_integer())
            values[key] = std::to_string(value.as_integer());
        else if (value.is_string())
            values[key] = value.as_string().str;
        else
            refuse(message);
    }
    return values;
}

void read_package_entries(const toml::array& entries, std::map<std::string, ModSelection>& out) {
    for (const toml::value& entry : entries) {
        const std::string id = manifest::required_string(entry, "id");
        if (!valid_mod_id(id)) refuse("invalid state package id");
        ModSelection selection;
        selection.enabled = manifest::lenient_bool(entry, "enabled", false);
        selection.version = manifest::lenient_string(entry, "version");
        if (const toml::value* values = manifest::member(entry, "values"))
            selection.values = read_values(*values, "state option values must be scalar");
        out[id] = std::move(selection);
    }
}

void read_feature_entries(const toml::array& entries, std::map<std::string, ModSelection>& out) {
    for (const toml::value& entry : entries) {
        const std::string package_id = manifest::required_string(entry, "package_id");
        const std::string id = manifest::required_string(entry, "id");
        if (!valid_mod_id(package_id) || !valid_mod_id(id))
            refuse("invalid state feature identity");
        ModFeatureSelection feature;
        feature.enabled = manifest::required_bool(entry, "enabled");
        feature.enabled_set = true;
        if (const toml::value* values = manifest::member(entry, "values"))
            feature.values = read_values(*values, "state feature option values must be scalar");
        if (const toml::value* resources = manifest::member(entry, "resources")) {
            for (const auto& [key, value] : resources->as_table()) {
                if (!valid_mod_id(key)) refuse("invalid state feature resource id");
                if (!value.is_string()) refuse("state feature resource paths must be strings");
                feature.resources[key] = value.as_string().str;
            }
        }
        out[package_id].features[id] = std::move(feature);
    }
}

// The file's text for `selections`, as the store writes it.
std::string state_text(const ModPackageMap& packages,
                       const std::map<std::string, ModSelection>& selections) {
    std::string text = "format_version = 2\n";
    for (const auto& [id, selection] : selections) {
        text += "\n[[package]]\nid = " + quote_toml(id) + "\n";
        if (!selection.version.empty()) text += "version = " + quote_toml(selection.version) + "\n";
        if (!is_legacy(find_selected(packages, id, selection))) continue;
        text += std::string("enabled = ") + (selection.enabled ? "true" : "false") + "\n";
        write_pairs(text, "[package.values]", selection.values);
    }
    for (const auto& [id, selection] : selections) {
        const ModPackage* current = find_selected(packages, id, selection);
        for (const auto& [feature_id, feature] : selection.features) {
            bool enabled = feature.enabled;
            if (!feature.enabled_set && current)
                if (const ModFeature* declared = find_feature(*current, feature_id))
                    enabled = declared->default_enabled;
            text += "\n[[feature]]\npackage_id = " + quote_toml(id) +
                    "\nid = " + quote_toml(feature_id) +
                    "\nenabled = " + (enabled ? "true" : "false") + "\n";
            write_pairs(text, "[feature.values]", feature.values);
            write_pairs(text, "[feature.resources]", feature.resources);
        }
    }
    return text;
}

// Reads the selections of the file at `path` into `out`; false with the reason when it does not
// read.
bool read_state_file(const fs::path& path, std::map<std::string, ModSelection>& out,
                     std::string* error) {
    try {
        const toml::value document = CorvaneV4::parse_toml_file(path, path.string());
        const int64_t format_version = manifest::required_integer(document, "format_version");
        if (format_version != 1 && format_version != 2) refuse("unsupported state format_version");
        if (const toml::array* entries = manifest::optional_array(document, "package"))
            read_package_entries(*entries, out);
        if (format_version == 2)
            if (const toml::array* entries = manifest::optional_array(document, "feature"))
                read_feature_entries(*entries, out);
        return true;
    } catch (const manifest::Refusal& refusal) {
        if (error) *error = path.string() + ": " + refusal.message;
    } catch (const std::exception& e) {
        // The file's own readers name it already.
        const std::string what = e.what();
        if (error) *error = what.rfind(path.string(), 0) == 0 ? what : path.string() + ": " + what;
    }
    return false;
}

} // namespace

bool ModPackageManager::save_state(std::string* error) const {
    const std::string text = state_text(packages, selections);
    // A selection the file already holds word for word is not written again; one it holds in
    // other words (the player's comments, another order, an older format), or an empty one where
    // there is no file (nothing chosen, nothing to lose), is written when it can be: a store the
    // player cannot write still launches what it holds.
    const fs::path path = root / "state.toml";
    std::error_code ec;
    bool nothing_to_lose = false;
    if (!fs::exists(path, ec)) {
        nothing_to_lose = selections.empty();
    } else if (std::ifstream in{path, std::ios::binary}) {
        std::ostringstream held;
        held << in.rdbuf();
        if (held.str() == text) return true;
        std::map<std::string, ModSelection> held_selections;
        nothing_to_lose = read_state_file(path, held_selections, nullptr) &&
                          state_text(packages, held_selections) == text;
    }
    std::string why;
    fs::create_directories(root, ec);
    if (ec) {
        why = "cannot create mods directory: " + ec.message();
    } else if (platform::write_file_atomic(path.string(), text, &why)) {
        // The old file stayed in place until the complete new one replaced it.
        return true;
    }
    if (nothing_to_lose) return true;
    if (error) *error = why;
    return false;
}

bool ModPackageManager::load_state(std::string* error) {
    selections.clear();
    ++revision_;
    const fs::path path = root / "state.toml";
    std::error_code ec;
    if (!fs::exists(path, ec) && !ec) return true;
    return read_state_file(path, selections, error);
}

} // namespace CorvaneV4
