#pragma once
// The program a disc's BIOS would start, checked before the machine runs by the rules the
// project's own BIOS boots by (media/disc/boot_rules.h): SYSTEM.CNF's BOOT line, or PSX.EXE;1
// when the disc has no SYSTEM.CNF, and the PS-X EXE header of that file. A disc the check
// refuses would start nothing, and the run would otherwise end as if the program had finished.
#include <cstdint>
#include <filesystem>
#include <string>

namespace PS1 {
class ISOReader;
}

// The boot path as SYSTEM.CNF writes it: "BOOT = cdrom:\DIR\GAME.EXE;1" gives "DIR\GAME.EXE";
// empty when it names none a BIOS would boot.
std::string boot_path_from_system_cnf(const std::string& text);

// Why the drive could not read the image at all: the reader's reason it does not open (a cue's
// missing BIN among them), or a Mode 1 data track. Empty when it reads.
std::string disc_image_problem(const std::filesystem::path& disc);
// The same for a reader the caller opened (or tried to open) on the disc.
std::string disc_image_problem(PS1::ISOReader& iso);

struct DiscBootCheck {
    bool file_system = false; // the image holds an ISO 9660 file system the check could read
    std::string problem;      // one sentence (and the disc's path) on why nothing would start
    std::string boot_path;    // the boot file, "DIR\GAME.EXE", once SYSTEM.CNF is read
    uint32_t entry = 0;       // the boot program's first instruction, when it passes
};

// The check of one disc image: an image that cannot be read, a Mode 1 data track and an image
// without an ISO 9660 file system are refused as well, since a BIOS starts nothing from them.
DiscBootCheck check_disc_boot(const std::filesystem::path& disc);
// The same through a reader the caller opened (or tried to open) on `disc`, so the session reads
// its disc through one reader from this check to the drive.
DiscBootCheck check_disc_boot(PS1::ISOReader& iso, const std::filesystem::path& disc);

// What check_disc_boot says about a boot program whose header sector is `header` (2,048 bytes,
// zero past the file's end) and whose size is `size`: empty when a BIOS would start it.
std::string boot_program_problem(const std::string& name, const uint8_t* header, uint64_t size);

// What check_disc_boot says about SYSTEM.CNF's text: empty when it names a program to start.
std::string system_cnf_problem(const std::string& text);
