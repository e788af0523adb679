#pragma once
// Which BIOS image a session runs: the compiled-in registry decides what is accepted (size and
// CRC-32), "bios.cfg" remembers the last choice, and the image built into the program is the
// fallback when the project allows it.
#include "core/bios_module.h"

#include <cstdint>
#include <filesystem>
#include <string>

struct SessionValues;

// The registry record of the image in this file, or null. The size output gets the file's size
// (when it can be opened) and the CRC output the CRC-32 of its first 512 KiB (when they could be
// read). A file below 512 KiB matches nothing and is not read; a longer one is read only to
// 512 KiB.
const PsxBiosBackend* bios_backend_for_file(const std::filesystem::path& path, uint32_t* crc_out,
                                            uint64_t* size_out);
// The images a player may bring, for messages.
std::string bios_accepted_images();
// Activates the image's record, or shows "BIOS Mismatch" and returns false.
bool validate_bios_for_launch(const std::filesystem::path& path);
// The file picker: the desktop dialog when there is one; a headless run (or one without a
// dialog) says which option to use instead.
bool pick_runtime_file(const std::string& caption, std::filesystem::path& out,
                       const char* option_name);
// A BIOS named on the command line (`path`) in a build that only runs its bundled image: says
// on standard error that it is ignored and why.
void note_ignored_bios_option(const std::string& path);
// The BIOS the session runs, or empty (the reason has been shown) when there is none.
std::filesystem::path resolve_session_bios(const SessionValues& session, const char* argv0);
