#pragma once
// Reading the player's own disc image for the mod runtime: its fingerprint, the file that holds
// its bytes, and the proof that an overlay's stock range is what the mod was made against.
#include "mods/mod_resolution.h"

#include <filesystem>
#include <string>

namespace CorvaneV4 {

// SHA-256 (64 lowercase hex digits) of a disc image or plain file: a CHD image hashes its
// decoded raw sectors, anything else the bytes of the file that holds its data (a cue sheet's
// data track). An empty path gives true and an empty text.
bool image_sha256(const std::filesystem::path& path, std::string& out, std::string* error);

// image_sha256 through `cache_file`, a list of the images already hashed, each with the size
// and modification time its file had then: an unchanged image is not read again. A cache that
// cannot be read or written costs a hash, never a wrong answer.
bool cached_image_sha256(const std::filesystem::path& path, const std::filesystem::path& cache_file,
                         std::string& out, std::string* error);

// The same over the bytes of one file as it is (patches, derived discs).
bool file_sha256(const std::filesystem::path& path, std::string& out, std::string* error);

// The file holding a stock image's bytes: the first FILE of a cue sheet, else the image itself.
// Empty with `error` set when a cue sheet cannot be read or names no file.
std::filesystem::path stock_image_byte_file(const std::filesystem::path& disc_path,
                                            std::string* error);

// The overlay's stock range (its offset, as long as its payload, in its target's byte space)
// hashes to its expected_sha256.
bool prove_overlay(const std::filesystem::path& disc_path, const ModResolution::Overlay& overlay,
                   std::string* error);

// Lower-case extension comparison, as the image formats are told apart.
bool has_extension(const std::filesystem::path& path, const char* lower_extension);

} // namespace CorvaneV4
