#include "frontend/disc_boot_file.h"

#include "media/disc/iso_reader.h"

#include <vector>

std::string boot_path_from_system_cnf(const std::string& text) {
    std::string lower = text;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    size_t at = lower.find("cdrom:");
    if (at == std::string::npos) return {};
    at += 6;
    while (at < text.size() && (text[at] == '\\' || text[at] == '/'))
        at++;
    std::string path;
    while (at < text.size() && path.size() < 65) {
        const char c = text[at++];
        if (c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';') break;
        path += c;
    }
    return path;
}

std::string missing_disc_boot_file(PS1::ISOReader& iso) {
    if (!iso.IsOpen()) return {};
    PS1::ISOFileEntry entry;
    if (!iso.FindFile("SYSTEM.CNF", entry)) return {};
    std::vector<uint8_t> cnf(2047);
    const uint64_t got = iso.ReadFile("SYSTEM.CNF", cnf.data(), cnf.size());
    const std::string path =
        boot_path_from_system_cnf(std::string(reinterpret_cast<const char*>(cnf.data()), got));
    if (path.empty()) return {};
    // The reader looks one folder deep; a deeper path is left to the BIOS.
    const size_t first = path.find_first_of("/\\");
    if (first != std::string::npos && path.find_first_of("/\\", first + 1) != std::string::npos)
        return {};
    return iso.FindFile(path, entry) ? std::string() : path;
}

namespace {

// The BIOS loads at most what fits in main RAM; a longer file is read no further than that.
constexpr uint64_t kMaxRead = 2048 + 2 * 1024 * 1024;

std::string unreadable(const PS1::ISOReader& iso, const std::string& what) {
    const std::string hunk = iso.DamagedHunk();
    return what + " cannot be read from the disc image" +
           (hunk.empty() ? std::string(".") : ": the CHD data is damaged: " + hunk + ".");
}

} // namespace

std::string disc_boot_program_problem(PS1::ISOReader& iso, const std::filesystem::path& disc) {
    if (!iso.IsOpen()) return {};
    PS1::ISOFileEntry entry;
    std::string path = "PSX.EXE";
    const bool has_cnf = iso.FindFile("SYSTEM.CNF", entry);
    if (has_cnf) {
        std::vector<uint8_t> cnf(entry.size < 2047 ? entry.size : 2047);
        if (iso.ReadFile("SYSTEM.CNF", cnf.data(), cnf.size()) != cnf.size())
            return unreadable(iso, "SYSTEM.CNF");
        const std::string named = boot_path_from_system_cnf(std::string(cnf.begin(), cnf.end()));
        if (!named.empty()) path = named;
    } else if (!iso.DamagedHunk().empty()) {
        return unreadable(iso, "The disc's root folder");
    }
    if (!iso.FindFile(path, entry)) {
        if (!iso.DamagedHunk().empty()) return unreadable(iso, "The boot program");
        // Without either file the BIOS finds nothing to boot and runs what it runs without a
        // disc: the player would be told nothing of the disc they chose.
        if (!has_cnf)
            return "The disc holds no program to start: neither SYSTEM.CNF nor PSX.EXE is in its "
                   "root folder, so the BIOS would not boot it.\n\nDisc:\n" +
                   disc.string();
        return {};
    }
    std::vector<uint8_t> bytes(entry.size < kMaxRead ? entry.size : kMaxRead);
    if (iso.ReadFile(path, bytes.data(), bytes.size()) != bytes.size())
        return unreadable(iso, "The boot program " + path);
    return {};
}
