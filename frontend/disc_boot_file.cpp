#include "frontend/disc_boot_file.h"

#include "media/disc/boot_rules.h"
#include "media/disc/iso_reader.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const char* const kNotStarted = ", so the BIOS would not start it.";

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

std::string unreadable(const PS1::ISOReader& iso, const std::string& what) {
    const std::string hunk = iso.DamagedHunk();
    return what + " cannot be read from the disc image" +
           (hunk.empty() ? std::string(".") : ": the CHD data is damaged: " + hunk + ".");
}

// The entry `name` of the directory at lba: a folder when `folder`, else a file.
bool find_entry(PS1::ISOReader& iso, uint32_t lba, uint32_t size, const std::string& name,
                bool folder, PS1::ISOFileEntry& out) {
    for (const PS1::ISOFileEntry& e : iso.ListFilesByLBA(lba, size)) {
        std::string upper = e.name;
        for (char& c : upper)
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (e.is_directory == folder && upper == name) {
            out = e;
            return true;
        }
    }
    return false;
}

// The file at `path` ("DIR\GAME.EXE", upper case), folder by folder from the root.
bool find_path(PS1::ISOReader& iso, const std::string& path, PS1::ISOFileEntry& out) {
    const uint64_t root = iso.GetRootDirectory();
    uint32_t lba = uint32_t(root), size = uint32_t(root >> 32);
    size_t at = 0;
    for (;;) {
        const size_t sep = path.find('\\', at);
        const bool folder = sep != std::string::npos;
        const std::string part = path.substr(at, folder ? sep - at : std::string::npos);
        if (!find_entry(iso, lba, size, part, folder, out)) return false;
        if (!folder) return true;
        lba = out.lba;
        size = out.size ? out.size : 2048;
        at = sep + 1;
    }
}

// The first bytes.size() bytes of a file the directory walk found.
bool read_entry(PS1::ISOReader& iso, const PS1::ISOFileEntry& entry, std::vector<uint8_t>& bytes) {
    uint8_t sector[2048];
    for (size_t done = 0, i = 0; done < bytes.size(); done += sizeof sector, ++i) {
        if (!iso.ReadSector(entry.lba + uint32_t(i), sector)) return false;
        const size_t n = std::min(sizeof sector, bytes.size() - done);
        std::copy(sector, sector + n, bytes.begin() + long(done));
    }
    return true;
}

std::string cnf_problem(int verdict, const std::string& value) {
    switch (verdict) {
    case BOOT_CNF_EMPTY:
        return std::string("The disc's SYSTEM.CNF is empty: it names no program") + kNotStarted;
    case BOOT_CNF_NO_BOOT_LINE:
        return std::string("The disc's SYSTEM.CNF has no BOOT line naming the program to start") +
               kNotStarted;
    case BOOT_CNF_NOT_CDROM:
        return "The disc's SYSTEM.CNF boots \"" + value +
               "\", which is no file on the disc (a boot path begins with \"cdrom:\")" +
               kNotStarted;
    case BOOT_CNF_BAD_PATH:
        return "The disc's SYSTEM.CNF boots \"" + value +
               "\", which is no path on the disc (an empty, \".\" or \"..\" folder, or longer "
               "than " +
               std::to_string(BOOT_PATH_MAX) + " characters or " +
               std::to_string(BOOT_FOLDERS_MAX) + " folders)" + kNotStarted;
    default:
        return {};
    }
}

} // namespace

std::string disc_image_problem(PS1::ISOReader& iso) {
    if (!iso.IsOpen()) return iso.GetLastError() + ".";
    // The drive hands a program a sector's data where a Mode 2 sector holds it; a Mode 1
    // track's data sits 8 bytes earlier, so nothing on such a disc reads.
    uint8_t raw[PS1::kRawSectorBytes];
    if (iso.ReadRawSector(16, raw) && raw[15] == 1)
        return "The disc's data track is Mode 1, the layout of a computer's CD-ROM (a MODE1/2352 "
               "BIN, or a CHD made from an .iso): the drive delivers each sector's data where a "
               "Mode 2 sector holds it, so nothing on it can be read.";
    return {};
}

std::string disc_image_problem(const std::filesystem::path& disc) {
    PS1::ISOReader iso;
    iso.Open(disc.string());
    return disc_image_problem(iso);
}

std::string boot_path_from_system_cnf(const std::string& text) {
    BootConfig config;
    const int verdict =
        boot_config_parse(reinterpret_cast<const uint8_t*>(text.data()),
                          uint32_t(std::min<size_t>(text.size(), BOOT_CNF_BYTES)), &config);
    return verdict == BOOT_CNF_OK ? std::string(config.path) : std::string();
}

std::string system_cnf_problem(const std::string& text) {
    BootConfig config;
    const uint32_t length = uint32_t(std::min<size_t>(text.size(), BOOT_CNF_BYTES));
    const int verdict =
        boot_config_parse(reinterpret_cast<const uint8_t*>(text.data()), length, &config);
    return cnf_problem(verdict, text.substr(config.boot_at, config.boot_len));
}

std::string boot_program_problem(const std::string& name, const uint8_t* header, uint64_t size) {
    BootExe exe;
    const uint32_t size32 = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(size);
    const int verdict = boot_exe_check(header, size32, &exe);
    const std::string program = "The disc's boot program " + name;
    switch (verdict) {
    case BOOT_EXE_SHORT:
        return program + " is " + std::to_string(size) +
               " bytes long, shorter than the 2,048-byte header of a PS-X EXE" + kNotStarted;
    case BOOT_EXE_MAGIC:
        return program + " is not a PS-X EXE (its header does not begin with \"PS-X EXE\")" +
               kNotStarted;
    case BOOT_EXE_NO_CODE:
        return program + " holds no code (its header gives a code size of 0)" + kNotStarted;
    case BOOT_EXE_PAST_FILE:
        return program + "'s header asks for " + std::to_string(exe.t_size) +
               " bytes of code, but the file holds " + std::to_string(size - BOOT_EXE_HEADER) +
               " after its header" + kNotStarted;
    case BOOT_EXE_LOAD_OUTSIDE_RAM:
        return program + " loads " + std::to_string(exe.t_size) + " bytes of code at " +
               hex(exe.t_addr) + ", which is not within the console's 2 MB of main RAM" +
               kNotStarted;
    case BOOT_EXE_LOAD_OVER_KERNEL:
        return program + " loads its code at " + hex(exe.t_addr) +
               ", over the kernel in the first 64 KB of RAM, so the console would lose its "
               "kernel and never start it.";
    case BOOT_EXE_ENTRY_MISALIGNED:
        return program + " starts at " + hex(exe.pc0) +
               ", which is not a word address: the console would stop on an address error "
               "before its first instruction.";
    case BOOT_EXE_ENTRY_OUTSIDE_RAM:
        return program + " starts at " + hex(exe.pc0) +
               ", outside main RAM, where the console cannot run a disc's code" + kNotStarted;
    case BOOT_EXE_ENTRY_IN_KERNEL:
        return program + " starts at " + hex(exe.pc0) +
               ", inside the kernel's first 64 KB of RAM, not in its own code" + kNotStarted;
    default:
        return {};
    }
}

DiscBootCheck check_disc_boot(const std::filesystem::path& disc) {
    PS1::ISOReader iso;
    iso.Open(disc.string());
    return check_disc_boot(iso, disc);
}

DiscBootCheck check_disc_boot(PS1::ISOReader& iso, const std::filesystem::path& disc) {
    DiscBootCheck check;
    const std::string tail = "\n\nDisc:\n" + disc.string();
    check.problem = disc_image_problem(iso);
    if (!check.problem.empty()) {
        check.problem += tail;
        return check;
    }
    const uint64_t root = iso.GetRootDirectory();
    if (uint32_t(root) == 0) {
        check.problem = "The disc image holds no ISO 9660 file system in its data track, so the "
                        "BIOS would find no program on it." +
                        tail;
        return check;
    }
    check.file_system = true;
    PS1::ISOFileEntry entry;
    BootConfig config;
    const bool has_cnf =
        find_entry(iso, uint32_t(root), uint32_t(root >> 32), "SYSTEM.CNF", false, entry);
    if (has_cnf) {
        std::vector<uint8_t> cnf(entry.size < BOOT_CNF_BYTES ? entry.size : BOOT_CNF_BYTES);
        if (!read_entry(iso, entry, cnf)) {
            check.problem = unreadable(iso, "SYSTEM.CNF") + tail;
            return check;
        }
        const int verdict = boot_config_parse(cnf.data(), uint32_t(cnf.size()), &config);
        if (verdict != BOOT_CNF_OK) {
            check.problem =
                cnf_problem(verdict, std::string(cnf.begin() + config.boot_at,
                                                 cnf.begin() + config.boot_at + config.boot_len)) +
                tail;
            return check;
        }
    } else {
        if (!iso.DamagedHunk().empty()) {
            check.problem = unreadable(iso, "The disc's root folder") + tail;
            return check;
        }
        boot_config_defaults(&config);
    }
    check.boot_path = config.path;
    if (!find_path(iso, check.boot_path, entry)) {
        if (!iso.DamagedHunk().empty())
            check.problem = unreadable(iso, "The boot program") + tail;
        else if (has_cnf)
            check.problem = "The disc's SYSTEM.CNF boots " + check.boot_path +
                            ", which is not on the disc, so nothing would run." + tail;
        else
            // Without either file the BIOS finds nothing to boot.
            check.problem = "The disc holds no program to start: neither SYSTEM.CNF nor PSX.EXE "
                            "is in its root folder, so the BIOS would not boot it." +
                            tail;
        return check;
    }
    // The whole program, as the BIOS reads it: its header sector, then the code it asks for.
    std::vector<uint8_t> header(BOOT_EXE_HEADER, 0);
    const uint64_t head = entry.size < BOOT_EXE_HEADER ? entry.size : BOOT_EXE_HEADER;
    std::vector<uint8_t> bytes(entry.size < BOOT_EXE_HEADER + BOOT_RAM_BYTES
                                   ? entry.size
                                   : BOOT_EXE_HEADER + BOOT_RAM_BYTES);
    if (!read_entry(iso, entry, bytes)) {
        check.problem = unreadable(iso, "The boot program " + check.boot_path) + tail;
        return check;
    }
    std::copy(bytes.begin(), bytes.begin() + long(head), header.begin());
    check.problem = boot_program_problem(check.boot_path, header.data(), entry.size);
    if (!check.problem.empty()) {
        check.problem += tail;
        return check;
    }
    BootExe exe;
    boot_exe_check(header.data(), uint32_t(entry.size), &exe);
    uint32_t sp = 0;
    if (boot_exe_stack(&config, &exe, &sp) != BOOT_EXE_OK) {
        check.problem = "The disc's boot program " + check.boot_path +
                        " would start with its "
                        "stack at " +
                        hex(sp) + (exe.s_addr ? " (its header's stack)" : " (SYSTEM.CNF's STACK)") +
                        ", which is not in RAM above the kernel" + kNotStarted + tail;
        return check;
    }
    check.entry = header[0x10] | uint32_t(header[0x11]) << 8 | uint32_t(header[0x12]) << 16 |
                  uint32_t(header[0x13]) << 24;
    return check;
}
