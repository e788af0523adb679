#pragma once
// Finding a BIOS image file from a near miss: "bios/SCPH1001.BIN" still finds
// "bios/scph-1001.bin" beside it, because both name the same console model.
#include <filesystem>
#include <string>

namespace CorvaneV4 {

// `path` itself when it names an existing file; otherwise the first ".bin" or ".rom" file of the
// same model in its folder, then in that folder's "bios" subfolder; otherwise `path` unchanged.
std::filesystem::path resolve_bios_rom(const std::filesystem::path& path);

// The console model a BIOS file name stands for: the stem, only the part after its last "-",
// upper-cased ("scph1001.bin" gives "SCPH1001", "SCPH-1001.BIN" gives "1001").
std::string bios_model_token(const std::filesystem::path& path);

// Whether `path` is a ".bin" or ".rom" file (any case) of model `token`; false for no token.
bool bios_name_matches(const std::filesystem::path& path, const std::string& token);

} // namespace CorvaneV4
