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

std::string missing_disc_boot_file(const std::filesystem::path& disc) {
    PS1::ISOReader iso;
    if (!iso.Open(disc.string())) return {};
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
