// [recompiler] with its instruction patches, and the function lists of the recompiler and the
// data_shards table.
#include "config/game_config_tables.h"
#include "config/parse_hex.h"
#include "config/project_paths.h"
#include "config/toml_read.h"

#include <fmt/format.h>

#include <set>
#include <stdexcept>

namespace CorvaneV4 {
namespace {

namespace fs = std::filesystem;

// Drops the top three address bits, which select the segment: 0x00010000, 0x80010000 and
// 0xA0010000 all become 0x00010000.
constexpr uint32_t kPhysicalMask = 0x1FFFFFFF;

// An empty path tells the caller that the key was absent, since a relative text is otherwise made
// absolute under the project root.
fs::path optional_path(const GameConfigSource& source, const toml::value& table, const char* key) {
    const toml::value* v = find_member(table, key);
    return v ? project_path(source.project_root, read_string(*v)) : fs::path();
}

// Appends the entries in file order and throws at the first bad one. The two sets live for this
// one call and catch a repeated id or a repeated site. A missing id, address, expected or
// replacement makes toml::find throw, while a missing note is accepted.
void read_patches(const GameConfigSource& source, const toml::value& entries, GameConfig& config) {
    std::set<std::string> ids;
    std::set<uint32_t> physical_addresses;
    for (const toml::value& entry : entries.as_array()) {
        RecompilerPatch patch;
        // Every key of the entry is read before any check, so a bad value is reported first.
        patch.id = read_string(toml::find(entry, "id"));
        patch.address =
            parse_hex(read_string(toml::find(entry, "address")), "recompiler.patch.address");
        patch.expected =
            parse_hex(read_string(toml::find(entry, "expected")), "recompiler.patch.expected");
        patch.replacement = parse_hex(read_string(toml::find(entry, "replacement")),
                                      "recompiler.patch.replacement");
        if (const toml::value* v = find_member(entry, "note")) patch.note = read_string(*v);

        if (patch.id.empty()) throw std::runtime_error("recompiler.patch.id must not be empty");
        if (patch.address % 4 != 0)
            throw std::runtime_error(
                fmt::format("{}: recompiler patch '{}' address 0x{:08X} is not instruction-aligned",
                            source.file, patch.id, patch.address));
        if (!ids.insert(patch.id).second)
            throw std::runtime_error(
                fmt::format("{}: duplicate [[recompiler.patch]] id '{}'", source.file, patch.id));
        // KUSEG, KSEG0 and KSEG1 forms reach the same word.
        const uint32_t physical = patch.address & kPhysicalMask;
        // Patches at 0x80010000 and 0xA0010000 collide here even though their ids and written
        // addresses differ. The patch itself keeps the address as written.
        if (!physical_addresses.insert(physical).second)
            throw std::runtime_error(fmt::format(
                "{}: duplicate [[recompiler.patch]] physical address 0x{:08X} (KUSEG/KSEG aliases "
                "are one site)",
                source.file, physical));
        config.patches.push_back(std::move(patch));
    }
}

} // namespace

// The table and its seeds key are required; the other keys may be absent. The executable's path
// text serves only to derive the output stem.
void read_recompiler_block(const GameConfigSource& source, const std::string& exe_text,
                           GameConfig& config) {
    const toml::value* recompiler = find_member(source.document, "recompiler");
    if (!recompiler)
        throw std::runtime_error(fmt::format("{}: missing [recompiler] block", source.file));
    const toml::value& r = *recompiler;

    const toml::value* seeds = find_member(r, "seeds");
    if (!seeds)
        throw std::runtime_error(
            fmt::format("{}: [recompiler] missing 'seeds' field", source.file));
    config.seeds = project_path(source.project_root, read_string(*seeds));
    config.bios_thunks = optional_path(source, r, "bios_thunks");
    config.bios_config = optional_path(source, r, "bios_config");
    const toml::value* out_dir = find_member(r, "out_dir");
    // Without the key, output goes to a folder named generated under the project root.
    config.out_dir =
        project_path(source.project_root, out_dir ? read_string(*out_dir) : "generated");
    if (const toml::value* v = find_member(r, "strict")) config.strict = read_bool(*v);

    if (const toml::value* v = find_member(r, "discovery")) config.discovery = read_string(*v);
    // The field is tested rather than the key, so a value that was already in the config must also
    // be one of the two names.
    if (config.discovery != "whole-image" && config.discovery != "reachable")
        throw std::runtime_error(fmt::format(
            "{}: [recompiler].discovery must be 'whole-image' or 'reachable'", source.file));

    // An explicit stem is taken as written. Otherwise the folders are stripped first, so
    // disc\GAME.EXE reaches the derivation as GAME.EXE.
    if (const toml::value* v = find_member(r, "out_stem"))
        config.out_stem = read_string(*v);
    else
        config.out_stem = derive_out_stem(last_path_component(exe_text));

    if (const toml::value* v = find_member(r, "patch")) read_patches(source, *v, config);
}

// Must run after read_recompiler_block on the same document, which throws when the recompiler
// table is missing.
void read_function_lists(const GameConfigSource& source, GameConfig& config) {
    if (const toml::value* shards = find_member(source.document, "data_shards"))
        if (const toml::value* v = find_member(*shards, "funcs"))
            append_hex_list(*v, "data_shards.funcs", config.data_shard_funcs);

    // The pointer is dereferenced without a test, which relies on that earlier call. The
    // data_shards table above is optional and is tested.
    const toml::value& r = *find_member(source.document, "recompiler");
    if (const toml::value* v = find_member(r, "mod_function_entry_funcs"))
        append_hex_list(*v, "recompiler.mod_function_entry_funcs", config.mod_function_entry_funcs);
    // This list has to be read before the fallback at the end, which copies it. An explicit batch
    // list that is not empty keeps the hot functions out.
    if (const toml::value* v = find_member(r, "hot_funcs"))
        append_hex_list(*v, "recompiler.hot_funcs", config.hot_funcs);
    if (const toml::value* v = find_member(r, "load_charge_batch"))
        config.load_charge_batch = read_bool(*v);
    if (const toml::value* v = find_member(r, "load_charge_batch_funcs"))
        append_hex_list(*v, "recompiler.load_charge_batch_funcs", config.load_charge_batch_funcs);
    // Batched charging without its own list batches the hot functions.
    if (config.load_charge_batch && config.load_charge_batch_funcs.empty())
        config.load_charge_batch_funcs = config.hot_funcs;
}

} // namespace CorvaneV4
