#pragma once
// A BIOS profile: a small TOML file that describes one BIOS image for the recompiler toolchain
// (where it loads, where its generated sources go, and the facts about the image that the
// recompiler and the runtime's shortcuts rely on). It never holds runtime preferences.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace CorvaneV4 {

// [[recompiler.bios_vectors]]: a vector dispatch entry and the table it indexes.
struct BiosVectorTable {
    uint32_t ram_addr = 0;
    uint32_t index_reg = 0;
    uint32_t table_rom_addr = 0;
    uint32_t table_count = 0;
    uint32_t table_ram_addr = 0;
};

// [[recompiler.bios_aliases]]
struct BiosAlias {
    uint32_t ram_addr = 0;
    uint32_t target_key = 0;
};

// [[recompiler.address_model.copy]]: a ROM range the BIOS copies into RAM.
struct BiosAddrCopy {
    std::string name;
    uint32_t rom_lo = 0;
    uint32_t rom_hi = 0;
    uint32_t ram_lo = 0;
    uint32_t runtime_base = 0;
    bool dispatch_key = false; // true: dispatch by the RAM address ("ram"), false: by ROM ("rom")
    bool kernel_bless = false;
};

struct BiosConfig {
    std::filesystem::path config_path;
    std::filesystem::path project_root;
    std::string name;
    std::string id;
    std::filesystem::path rom_path;
    uint32_t load_address = 0;
    uint32_t entry_pc = 0;
    uint32_t text_size = 0;
    std::string sha256;
    bool redistributable = false;
    std::filesystem::path seeds_path;
    std::filesystem::path out_dir;
    bool strict = true;
    std::string out_stem;
    std::vector<BiosVectorTable> bios_vectors;
    std::vector<BiosAlias> bios_aliases;
    std::vector<BiosAddrCopy> address_copies;
    std::vector<uint32_t> install_slots;
    // Entry points that enable the boot skip and the kernel-call tier of high-level emulation.
    uint32_t shell_entry_phys = 0;
    uint32_t deliver_event_ret = 0;
};

// Reads the profile at `path`. Throws std::runtime_error (or the TOML library's error for a
// missing key or a wrong type) at the first bad value; nothing partial is returned.
BiosConfig load_bios_config(const std::filesystem::path& path);

} // namespace CorvaneV4
