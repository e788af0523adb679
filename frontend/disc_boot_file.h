#pragma once
// The boot file a disc's SYSTEM.CNF names, checked against the disc before the machine runs: a
// BIOS cannot start a disc whose boot file is missing, and the run would otherwise end as if the
// program had finished.
#include <filesystem>
#include <string>

namespace PS1 {
class ISOReader;
}

// The boot path as SYSTEM.CNF writes it: "BOOT = cdrom:\DIR\GAME.EXE;1" gives "DIR\GAME.EXE";
// empty when it names none.
std::string boot_path_from_system_cnf(const std::string& text);

// The path SYSTEM.CNF names after "cdrom:" (leading slashes dropped, up to the version), when
// the disc lacks that file; empty when the file is there, when the disc has no SYSTEM.CNF or it
// names nothing, and when the disc cannot be read as ISO 9660 (the drive reports that itself).
// `iso` is the disc opened (or refused) by the caller.
std::string missing_disc_boot_file(PS1::ISOReader& iso);

// Why the boot file (PSX.EXE when SYSTEM.CNF names none) cannot be read whole from the disc
// image, naming a damaged CHD hunk, or why there is none: the root holds neither SYSTEM.CNF nor
// PSX.EXE. Empty when it reads, when the file SYSTEM.CNF names is missing (see above), and when
// the image holds no ISO 9660 file system at all (the start-up check reports that on its own).
std::string disc_boot_program_problem(PS1::ISOReader& iso, const std::filesystem::path& disc);
