#pragma once
// Whether the BIOS will be able to load the disc's boot program: a disc whose program lies in
// sectors that cannot be read never starts the game, and the run says so instead of idling.
#include <filesystem>
#include <string>

// Why the boot program SYSTEM.CNF names (PSX.EXE without one) cannot be read from the disc
// image, naming a damaged CHD hunk; empty when it reads whole, or when the image holds no such
// file system at all (the start-up check reports that on its own).
std::string disc_boot_program_problem(const std::filesystem::path& disc);
