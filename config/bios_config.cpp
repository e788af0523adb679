#include "config/bios_config.h"

#include "config/bios_rom.h"
#include "config/toml_text.h"
#include "config/game_config.h"
#include "config/parse_hex.h"
#include "config/project_paths.h"

#include <fmt/format.h>
#include <toml.hpp>

#include <stdexcept>
#include <system_error>

namespace CorvaneV4 {
namespace {

namespace fs = std::filesystem;

constexpr char kRuntimeBlockMessage[] =
    "{}: a BIOS profile has no [runtime] block \xE2\x80\x94 it describes an image, not a "
    "preference. Runtime options belong in game.toml / settings.toml. (The BIOS-dependent HLE "
    "gating is expressed by [recompiler.runtime_exports]: shell_entry_phys enables the "
    "boot-skip, deliver_event_ret enables the kernel-call HLE tier.)";

[[noreturn]] void fail(const std::string& message) {
    throw std::runtime_error(message);
}

// An optional key; present with the wrong type is the library's type error, not the default.
template <class T> T value_or(const toml::value& table, const char* key, T fallback) {
    return table.contains(key) ? toml::find<T>(table, key) : fallback;
}

uint32_t required_hex(const toml::value& table, const char* key, const char* label) {
    return parse_hex(toml::find<std::string>(table, key), label);
}

uint32_t optional_hex(const toml::value& table, const char* key, const char* label,
                      uint32_t fallback) {
    return table.contains(key) ? required_hex(table, key, label) : fallback;
}

// Integers of a profile keep their low 32 bits.
uint32_t required_u32(const toml::value& table, const char* key) {
    return static_cast<uint32_t>(static_cast<uint64_t>(toml::find<toml::integer>(table, key)));
}

// A key's value as an array of tables; anything else is the library's type error.
const toml::array* array_of(const toml::value& table, const char* key) {
    return table.contains(key) ? &toml::find(table, key).as_array() : nullptr;
}

void read_recompiler(const toml::value& rec, const std::string& where, const std::string& rom_text,
                     BiosConfig& out) {
    if (!rec.contains("seeds")) fail(fmt::format("{}: [recompiler] missing 'seeds' field", where));
    out.seeds_path = project_path(out.project_root, toml::find<std::string>(rec, "seeds"));
    out.out_dir = project_path(out.project_root,
                               value_or<std::string>(rec, "out_dir", std::string("generated")));
    out.strict = value_or<bool>(rec, "strict", true);
    out.out_stem = rec.contains("out_stem") ? toml::find<std::string>(rec, "out_stem")
                                            : derive_out_stem(last_path_component(rom_text));

    if (const toml::array* vectors = array_of(rec, "bios_vectors")) {
        for (const toml::value& e : *vectors) {
            BiosVectorTable v;
            v.ram_addr = required_hex(e, "ram_addr", "bios_vectors.ram_addr");
            v.index_reg = required_u32(e, "index_reg");
            v.table_rom_addr = required_hex(e, "table_rom_addr", "bios_vectors.table_rom_addr");
            v.table_count = required_u32(e, "table_count");
            v.table_ram_addr = optional_hex(e, "table_ram_addr", "bios_vectors.table_ram_addr", 0);
            out.bios_vectors.push_back(v);
        }
    }
    if (const toml::array* aliases = array_of(rec, "bios_aliases")) {
        for (const toml::value& e : *aliases)
            out.bios_aliases.push_back({required_hex(e, "ram_addr", "bios_aliases.ram_addr"),
                                        required_hex(e, "target_key", "bios_aliases.target_key")});
    }
    if (rec.contains("address_model")) {
        const toml::value& model = toml::find(rec, "address_model");
        // Only the mask of the console's address decode is meaningful; it is checked, not kept.
        if (model.contains("normalize_mask") &&
            required_hex(model, "normalize_mask", "address_model.normalize_mask") != 0x1FFFFFFF)
            fail(fmt::format("{}: address_model.normalize_mask must be 0x1FFFFFFF", where));
        if (const toml::array* copies = array_of(model, "copy")) {
            for (const toml::value& e : *copies) {
                BiosAddrCopy c;
                c.name = toml::find<std::string>(e, "name");
                c.rom_lo = required_hex(e, "rom_lo", "address_model.copy.rom_lo");
                c.rom_hi = required_hex(e, "rom_hi", "address_model.copy.rom_hi");
                c.ram_lo = required_hex(e, "ram_lo", "address_model.copy.ram_lo");
                c.runtime_base = required_hex(e, "runtime_base", "address_model.copy.runtime_base");
                const std::string key = toml::find<std::string>(e, "dispatch_key");
                if (key != "ram" && key != "rom")
                    fail(fmt::format(
                        "{}: address_model.copy '{}': dispatch_key must be \"ram\" or \"rom\", "
                        "got '{}'",
                        where, c.name, key));
                c.dispatch_key = key == "ram";
                c.kernel_bless = value_or<bool>(e, "kernel_bless", false);
                out.address_copies.push_back(std::move(c));
            }
        }
    }
    if (const toml::array* slots = array_of(rec, "install_slots")) {
        for (const toml::value& e : *slots)
            out.install_slots.push_back(required_hex(e, "ram_addr", "install_slots.ram_addr"));
    }
    if (rec.contains("runtime_exports")) {
        const toml::value& exports = toml::find(rec, "runtime_exports");
        out.shell_entry_phys =
            optional_hex(exports, "shell_entry_phys", "runtime_exports.shell_entry_phys", 0);
        out.deliver_event_ret =
            optional_hex(exports, "deliver_event_ret", "runtime_exports.deliver_event_ret", 0);
    }
}

} // namespace

BiosConfig load_bios_config(const fs::path& path) {
    BiosConfig out;
    out.config_path = fs::absolute(path);
    const std::string where = out.config_path.string();
    std::error_code ec;
    if (!fs::exists(fs::status(out.config_path, ec)))
        fail(fmt::format("config file not found: {}", where));
    out.project_root = find_project_root(out.config_path);

    toml::value root;
    try {
        root = parse_toml_file(out.config_path, where);
    } catch (const toml::syntax_error& e) {
        fail(fmt::format("TOML syntax error in {}: {}", where, e.what()));
    }
    if (root.contains("runtime")) fail(fmt::format(kRuntimeBlockMessage, where));

    const char* table = root.contains("program") ? "program"
                        : root.contains("game")  ? "game"
                                                 : nullptr;
    if (!table) fail(fmt::format("{}: missing [program] (or [game]) block", where));
    const toml::value& program = toml::find(root, table);
    out.name = toml::find<std::string>(program, "name");
    out.id = value_or<std::string>(program, "id", std::string());

    const char* rom_key = program.contains("rom")   ? "rom"
                          : program.contains("exe") ? "exe"
                                                    : nullptr;
    if (!rom_key) fail(fmt::format("{}: [program] missing 'rom' or 'exe' field", where));
    const std::string rom_text = toml::find<std::string>(program, rom_key);
    out.rom_path = resolve_bios_rom(project_path(out.project_root, rom_text));

    out.load_address = required_hex(program, "load_address", "program.load_address");
    out.entry_pc = optional_hex(program, "entry_pc", "program.entry_pc", out.load_address);
    out.text_size = required_hex(program, "text_size", "program.text_size");
    if (program.contains("image")) {
        const toml::value& image = toml::find(program, "image");
        out.sha256 = value_or<std::string>(image, "sha256", std::string());
        out.redistributable = value_or<bool>(image, "redistributable", false);
    }

    if (!root.contains("recompiler")) fail(fmt::format("{}: missing [recompiler] block", where));
    read_recompiler(toml::find(root, "recompiler"), where, rom_text, out);
    return out;
}

} // namespace CorvaneV4
