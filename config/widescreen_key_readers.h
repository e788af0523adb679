#pragma once
// Typed key readers of the widescreen tables of game.toml. Each reads one key of the section
// table it is given; `file` is the project file's absolute path, the head of their messages.
#include <toml.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace CorvaneV4 {

// Hex strings of the `cull` sub-table appended to `list`; an absent key leaves it unchanged.
void read_cull_list(const toml::value& cull, const std::string& key, std::vector<uint32_t>& list);

// Exactly three hex strings of [widescreen.cull.aspect_cone]; the key is required.
void read_cone_triple(const toml::value& cone, const std::string& file, const std::string& key,
                      std::array<uint32_t, 3>& out);

// A register number 0..31 of one [[widescreen.cull.aspect_cone.sites]] entry.
uint32_t read_site_register(const toml::value& site, const std::string& file,
                            const std::string& key, uint32_t fallback);

// One hex string of the `bg2d` sub-table; 0 when absent.
uint32_t read_bg2d_hex(const toml::value& bg2d, const std::string& key);

// A TOML integer 1..0xFFFFFFFF of the `bg2d` sub-table; `fallback` when absent.
uint32_t read_bg2d_positive(const toml::value& bg2d, const std::string& key, uint32_t fallback);

} // namespace CorvaneV4
