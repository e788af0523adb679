// The artwork decoder: the system's single-header image library compiled here with PNG and TGA
// only (every other format it carries is code a crafted file could reach), its functions private
// to this file, and a header check of our own before it runs: the dimensions are read from the
// header and refused when they exceed the pixel cap or more than the file could possibly hold.
#include "platform/artwork_image.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS 16384
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wcast-qual"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace platform {

namespace {

bool refuse(std::string* why, const char* text) {
    if (why) *why = text;
    return false;
}

uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// deflate expands at most about 1,032 to 1: a PNG cannot hold more raw bytes than that.
constexpr uint64_t kMaxInflateRatio = 1032;

bool png_header_ok(const uint8_t* b, std::size_t size, std::string* why) {
    // Signature, then the IHDR chunk: length 13, type, width, height, depth, colour type, ...
    if (size < 8 + 8 + 13 + 4) return refuse(why, "PNG header cut short");
    if (be32(b + 8) != 13 || std::memcmp(b + 12, "IHDR", 4) != 0)
        return refuse(why, "PNG without its IHDR header");
    const uint64_t w = be32(b + 16), h = be32(b + 20);
    if (w == 0 || h == 0) return refuse(why, "PNG of no pixels");
    if (w * h > kArtworkMaxPixels) return refuse(why, "PNG with too many pixels");
    const uint64_t depth_bytes = b[24] > 8 ? 2 : 1;
    const uint64_t raw = h * (1 + w * 4 * depth_bytes);
    if (raw / kMaxInflateRatio > size) return refuse(why, "PNG larger than its file can hold");
    // Every chunk up to IEND lies inside the file, and no data chunk is empty (the decoder would
    // copy it to a buffer it has not made yet).
    for (std::size_t at = 8; at + 8 <= size;) {
        const uint64_t length = be32(b + at);
        if (length + 12 > size - at) return refuse(why, "PNG chunk larger than its file");
        if (std::memcmp(b + at + 4, "IDAT", 4) == 0 && length == 0)
            return refuse(why, "PNG with an empty data chunk");
        if (std::memcmp(b + at + 4, "IEND", 4) == 0) break;
        at += 12 + std::size_t(length);
    }
    return true;
}

bool tga_header_ok(const uint8_t* b, std::size_t size, std::string* why) {
    if (size < 3) return refuse(why, "not a PNG or TGA image");
    const unsigned id_length = b[0], colormap_type = b[1], type = b[2];
    const bool rle = type >= 9 && type <= 11;
    if (colormap_type > 1 || !((type >= 1 && type <= 3) || rle))
        return refuse(why, "not a PNG or TGA image");
    if (size < 18) return refuse(why, "TGA header cut short");
    const uint64_t colormap_entries = uint64_t(b[5]) | uint64_t(b[6]) << 8;
    const uint64_t colormap_bits = b[7];
    const uint64_t w = uint64_t(b[12]) | uint64_t(b[13]) << 8;
    const uint64_t h = uint64_t(b[14]) | uint64_t(b[15]) << 8;
    const uint64_t bits = b[16];
    if (w == 0 || h == 0) return refuse(why, "TGA of no pixels");
    if (w * h > kArtworkMaxPixels) return refuse(why, "TGA with too many pixels");
    const uint64_t header =
        18 + id_length + (colormap_type ? colormap_entries * ((colormap_bits + 7) / 8) : 0);
    const uint64_t pixel_bytes = (bits + 7) / 8;
    if (pixel_bytes == 0) return refuse(why, "TGA of no pixel size");
    // Uncompressed data is all there; a run-length packet covers at most 128 pixels.
    const uint64_t least = rle ? (w * h + 127) / 128 * (1 + pixel_bytes) : w * h * pixel_bytes;
    if (header + least > size) return refuse(why, "TGA larger than its file can hold");
    return true;
}

} // namespace

uint8_t* decode_artwork(const uint8_t* bytes, std::size_t size, int* width, int* height,
                        std::string* why) {
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (!bytes || size == 0 || size > size_t(INT32_MAX)) {
        refuse(why, "empty or oversized file");
        return nullptr;
    }
    const bool png = size >= 8 && std::memcmp(bytes, kPng, 8) == 0;
    if (png ? !png_header_ok(bytes, size, why) : !tga_header_ok(bytes, size, why)) return nullptr;
    int w = 0, h = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(bytes, int(size), &w, &h, &channels, 4);
    if (!pixels || w <= 0 || h <= 0 || uint64_t(w) * uint64_t(h) > kArtworkMaxPixels) {
        if (pixels) stbi_image_free(pixels);
        refuse(why, stbi_failure_reason() ? stbi_failure_reason() : "image data refused");
        return nullptr;
    }
    *width = w;
    *height = h;
    return pixels;
}

uint8_t* load_artwork_file(const std::string& path, int* width, int* height, std::string* why) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        refuse(why, "cannot open the file");
        return nullptr;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    return decode_artwork(bytes.data(), bytes.size(), width, height, why);
}

void free_artwork(uint8_t* pixels) {
    stbi_image_free(pixels);
}

} // namespace platform
