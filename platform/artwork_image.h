#pragma once
// Artwork files (window icon, bezel, launcher pictures): PNG and TGA only, decoded to 8-bit RGBA
// by a decoder built with no other format, after the header has been checked against the file.
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// The most pixels an artwork image may have (4096 x 4096): far above any artwork, far below an
// allocation that could hurt.
constexpr uint64_t kArtworkMaxPixels = uint64_t(4096) * 4096;

// Decodes the bytes into width * height RGBA pixels (free them with free_artwork), or returns
// null and says why in `why` when given: not a PNG or TGA, a header the file is too short for,
// too many pixels, or data the decoder refused.
uint8_t* decode_artwork(const uint8_t* bytes, std::size_t size, int* width, int* height,
                        std::string* why = nullptr);
// The same for a file.
uint8_t* load_artwork_file(const std::string& path, int* width, int* height,
                           std::string* why = nullptr);
void free_artwork(uint8_t* pixels);

} // namespace platform
