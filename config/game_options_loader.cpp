/*
 * Turns the [[option]] entries of a TOML file into a list in file order. One pass checks each
 * entry completely before appending it, so an exception at any entry discards the local result and
 * the caller gets no partial list.
 */
#include "config/game_options.h"
#include "config/parse_hex.h"
#include "config/toml_text.h"

#include <fmt/format.h>
#include <toml.hpp>

#include <stdexcept>
#include <system_error>

namespace CorvaneV4 {

GameOptions load_game_options(const std::filesystem::path& path) {
    GameOptions result;
    if (path.empty()) return result;
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    // An error during the lookup, such as a directory that may not be searched, also gives the
    // empty list instead of an exception.
    if (ec || !std::filesystem::exists(status)) return result;

    const toml::value root = parse_toml_file(path, path.string());
    if (!root.contains("option")) return result;
    for (const toml::value& entry : toml::find(root, "option").as_array()) {
        GameOption option;
        // Read first because the messages below use it to say which entry is bad.
        option.name = toml::find<std::string>(entry, "name");
        option.addr = parse_hex(toml::find<std::string>(entry, "addr"),
                                fmt::format("game_options [[option]] '{}' addr", option.name));
        // Required, despite the default of 1 in the struct: toml::find throws when the key is
        // missing.
        const int64_t size = toml::find<toml::integer>(entry, "size");
        if (size != 1 && size != 2)
            throw std::runtime_error(fmt::format(
                "game_options [[option]] '{}' size must be 1 or 2: {}", option.name, size));
        option.size = static_cast<uint32_t>(size);
        if (entry.contains("init_store_pc"))
            option.init_store_pc =
                parse_hex(toml::find<std::string>(entry, "init_store_pc"),
                          fmt::format("game_options '{}' init_store_pc", option.name));
        // `min` counts only beside `max`. With max = -1 and no min, the lower bound is 0 and the
        // entry is refused; equal bounds pass.
        if (entry.contains("max")) {
            option.max = toml::find<toml::integer>(entry, "max");
            option.min = entry.contains("min") ? toml::find<toml::integer>(entry, "min") : 0;
            if (option.max < option.min)
                throw std::runtime_error(fmt::format("game_options '{}' max ({}) < min ({})",
                                                     option.name, option.max, option.min));
            option.has_range = true;
        }
        result.options.push_back(std::move(option));
    }
    return result;
}

} // namespace CorvaneV4
