#pragma once
// The questions the launcher asks the host through its configuration record: is this a usable
// BIOS, what disc is this, what is on this memory card, and can this raw dump be converted.
// They run on the launcher's window loop or its job thread and read only the values below,
// written before the launcher opens.
#include "setup/launcher_c_api.h"

#include <cstdint>
#include <filesystem>
#include <string>

struct LauncherHostValues {
    std::string expected_serial; // the project's game id
    uint32_t expected_crc = 0;
    bool has_expected_crc = false;
    std::string argv0; // the program's own path as started
    std::filesystem::path exe_dir;
    bool bios_boots_disc = true; // no executable of the project's own: the BIOS starts the disc
};
extern LauncherHostValues g_launcher_host;

// The disc fingerprint netplay compares, reset by every disc check.
extern std::string g_session_disc_fp;
extern bool g_session_netplay_disc_ok;

// CRC-32 of the validated retail BIOS dump the messages name.
constexpr uint32_t kValidatedBiosCrc32 = 0x37157331u;

int ae_bios_verify(const char* path, RecompLauncherCBiosVerify* out);
int ae_disc_verify(const char* path, RecompLauncherCDiscVerify* out);
int ae_memcard_inspect(const char* path, RecompLauncherCMemcard* out);
int ae_prepare_disc(const char* source, char* out, size_t out_size, char* error, size_t error_size);

// The project folder holding tools/prepare_disc.py at or at most a few levels above `start`;
// empty when none does. The script must be a regular file that stays inside that folder.
std::filesystem::path find_prepare_disc_root(const std::filesystem::path& start);

// "caption: text" on standard error and, unless headless, in a warning box.
void launcher_warning(const char* caption, const char* text);
