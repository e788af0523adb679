#pragma once
// Shared by the two halves of the manifest reader: the refusal that ends a reading and the
// TOML key readers. A key is read one of three ways: required (missing or mistyped raises the
// TOML library's error), optional (missing takes the default, mistyped raises) or lenient
// (missing or mistyped takes the default).
#include "mods/mod_package.h"

#include <toml.hpp>

#include <cstdint>
#include <string>

namespace CorvaneV4::manifest {

// Thrown with the message of the first rule a manifest breaks.
struct Refusal {
    std::string message;
};
[[noreturn]] inline void refuse(std::string message) {
    throw Refusal{std::move(message)};
}

// The member `key`, or null when absent; raises the library's type error when `table` is not
// a table.
const toml::value* member(const toml::value& table, const std::string& key);

std::string required_string(const toml::value& table, const std::string& key);
std::string optional_string(const toml::value& table, const std::string& key,
                            const std::string& fallback = {});
std::string lenient_string(const toml::value& table, const std::string& key,
                           const std::string& fallback = {});
int64_t required_integer(const toml::value& table, const std::string& key);
int64_t lenient_integer(const toml::value& table, const std::string& key, int64_t fallback);
bool required_bool(const toml::value& table, const std::string& key);
bool lenient_bool(const toml::value& table, const std::string& key, bool fallback);
// An array member (raises the type error for any other type); null when absent.
const toml::array* optional_array(const toml::value& table, const std::string& key);

// The patches, overlays, plugins and derived discs of a manifest whose identity, features,
// options, resources and constraints are already in `package`.
void read_changes(const toml::value& root, ModPackage& package, bool feature_style);

} // namespace CorvaneV4::manifest
