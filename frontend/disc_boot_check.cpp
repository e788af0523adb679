#include "frontend/disc_boot_check.h"

#include "frontend/text_image_guard.h"
#include "media/disc/iso_reader.h"

#include <vector>

namespace {

// The BIOS loads at most what fits in main RAM; a longer file is read no further than that.
constexpr uint64_t kMaxRead = 2048 + 2 * 1024 * 1024;

std::string unreadable(const PS1::ISOReader& iso, const std::string& what) {
    const std::string hunk = iso.DamagedHunk();
    return what + " cannot be read from the disc image" +
           (hunk.empty() ? std::string(".") : ": the CHD data is damaged: " + hunk + ".");
}

// False when the file's first `size` bytes (capped) cannot all be read.
bool reads_whole(PS1::ISOReader& iso, const std::string& name, uint64_t size) {
    std::vector<uint8_t> bytes(size < kMaxRead ? size : kMaxRead);
    return iso.ReadFile(name, bytes.data(), bytes.size()) == bytes.size();
}

} // namespace

std::string disc_boot_program_problem(const std::filesystem::path& disc) {
    PS1::ISOReader iso;
    if (!iso.Open(disc.string())) return {};
    PS1::ISOFileEntry entry;
    std::string name = "PSX.EXE";
    if (iso.FindFile("SYSTEM.CNF", entry)) {
        std::vector<uint8_t> cnf(entry.size < 2047 ? entry.size : 2047);
        if (iso.ReadFile("SYSTEM.CNF", cnf.data(), cnf.size()) != cnf.size())
            return unreadable(iso, "SYSTEM.CNF");
        const std::string named =
            boot_exe_name_from_system_cnf(std::string(cnf.begin(), cnf.end()));
        if (!named.empty()) name = named;
    } else if (!iso.DamagedHunk().empty()) {
        return unreadable(iso, "The disc's root folder");
    }
    if (!iso.FindFile(name, entry))
        return iso.DamagedHunk().empty() ? std::string() : unreadable(iso, "The boot program");
    if (!reads_whole(iso, name, entry.size)) return unreadable(iso, "The boot program " + name);
    return {};
}
