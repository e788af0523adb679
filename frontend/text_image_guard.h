#pragma once
// The text image guard: the game executable's code bytes handed to the dirty-RAM validator, so
// native code is trusted only while RAM still holds what it was compiled from.
#include <cstdint>
#include <filesystem>
#include <string>

namespace PS1 {
class ISOReader;
}

// The boot file SYSTEM.CNF names ("BOOT = cdrom:\SLUS_000.01;1" gives "SLUS_000.01"); empty when
// it names none.
std::string boot_exe_name_from_system_cnf(const std::string& text);

// Arms the guard from the local executable, else from the disc's boot executable, and says which
// (or warns that it is not armed). load_address is where the code sits in guest memory.
// `disc` is the mounted image (null: no disc).
void arm_text_image_guard(const std::filesystem::path& local_exe, PS1::ISOReader* disc,
                          uint32_t load_address);
