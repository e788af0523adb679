// The artwork decoder: PNG (built here with zlib, not by the decoder's library) and TGA images
// decode to their pixels; every other format, and headers that promise more than the file or
// the pixel cap allows, are refused before any decoding.
#include "platform/artwork_image.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void put32(Bytes& b, uint32_t v) {
    for (int i = 3; i >= 0; --i)
        b.push_back(uint8_t(v >> (8 * i)));
}

void chunk(Bytes& png, const char* type, const Bytes& data) {
    put32(png, uint32_t(data.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    put32(png, uint32_t(crc32(0, body.data(), uInt(body.size()))));
}

// An 8-bit RGBA PNG of the given rows; `w`/`h` may claim other dimensions than the rows hold.
Bytes png(uint32_t w, uint32_t h, const Bytes& rgba_rows, uint32_t row_pixels) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    put32(ihdr, w);
    put32(ihdr, h);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    chunk(out, "IHDR", ihdr);
    Bytes raw;
    for (size_t at = 0; at < rgba_rows.size(); at += row_pixels * 4) {
        raw.push_back(0); // no filter
        raw.insert(raw.end(), rgba_rows.begin() + long(at),
                   rgba_rows.begin() + long(at + row_pixels * 4));
    }
    uLongf packed_size = compressBound(uLong(raw.size()));
    Bytes packed(packed_size);
    compress(packed.data(), &packed_size, raw.data(), uLong(raw.size()));
    packed.resize(packed_size);
    chunk(out, "IDAT", packed);
    chunk(out, "IEND", {});
    return out;
}

Bytes tga_header(int type, uint16_t w, uint16_t h, int bits) {
    return {0,
            0,
            uint8_t(type),
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            uint8_t(w),
            uint8_t(w >> 8),
            uint8_t(h),
            uint8_t(h >> 8),
            uint8_t(bits),
            0x20 /* top-left origin */};
}

std::string decoded(const Bytes& file, int* w, int* h, std::string* why) {
    uint8_t* pixels = platform::decode_artwork(file.data(), file.size(), w, h, why);
    if (!pixels) return {};
    std::string out(reinterpret_cast<char*>(pixels), size_t(*w) * size_t(*h) * 4);
    platform::free_artwork(pixels);
    return out;
}

TEST(ArtworkImage, PngAndTgaDecodeToTheirPixels) {
    const Bytes rgba = {1, 2, 3, 255, 10, 20, 30, 128, 200, 100, 50, 0, 7, 8, 9, 10};
    int w = 0, h = 0;
    std::string why;
    EXPECT_EQ(decoded(png(2, 2, rgba, 2), &w, &h, &why), std::string(rgba.begin(), rgba.end()))
        << why;
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);

    // TGA stores blue, green, red, alpha.
    Bytes tga = tga_header(2, 2, 1, 32);
    tga.insert(tga.end(), {3, 2, 1, 255, 30, 20, 10, 128});
    EXPECT_EQ(decoded(tga, &w, &h, &why), std::string("\x01\x02\x03\xff\x0a\x14\x1e\x80", 8))
        << why;
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 1);
    // The same two pixels run-length coded: one raw packet of two.
    Bytes rle = tga_header(10, 2, 1, 32);
    rle.insert(rle.end(), {0x01, 3, 2, 1, 255, 30, 20, 10, 128});
    EXPECT_EQ(decoded(rle, &w, &h, &why), std::string("\x01\x02\x03\xff\x0a\x14\x1e\x80", 8))
        << why;
}

TEST(ArtworkImage, OtherFormatsAndImpossibleHeadersAreRefused) {
    const Bytes rgba(4 * 4, 0x40);
    Bytes big_png = png(4096, 4097, rgba, 2);
    Bytes cut_png = png(2, 2, rgba, 2);
    cut_png.resize(30);
    Bytes empty_idat = png(2, 2, Bytes(16, 1), 2);
    const Bytes no_data = {0, 0, 0, 0, 'I', 'D', 'A', 'T', 0x35, 0xAF, 0x06, 0x1E};
    empty_idat.insert(empty_idat.begin() + 33, no_data.begin(), no_data.end());
    Bytes long_chunk = png(2, 2, Bytes(16, 1), 2);
    long_chunk[33 + 3] = 0xF0; // the data chunk claims more bytes than follow
    Bytes cut_tga = tga_header(2, 1, 1, 32);
    cut_tga.resize(10);
    Bytes huge_tga = tga_header(2, 4000, 4000, 32);
    huge_tga.resize(huge_tga.size() + 64, 0);
    const struct {
        const char* what;
        Bytes file;
        const char* why;
    } cases[] = {
        {"16-bit PPM",
         Bytes{'P', '6', ' ', '1', ' ', '1', ' ', '6', '5', '5', '3', '5', '\n', 0, 0, 0, 0, 0, 0},
         "not a PNG or TGA image"},
        {"HDR",
         Bytes{'#', '?', 'R', 'A', 'D', 'I', 'A', 'N', 'C', 'E', '\n', '\n', '-', 'Y', ' ', '9'},
         "not a PNG or TGA image"},
        {"GIF", Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         "not a PNG or TGA image"},
        {"PNG over the pixel cap", big_png, "PNG with too many pixels"},
        {"PNG promising more than its file", png(4000, 4000, rgba, 2),
         "PNG larger than its file can hold"},
        {"PNG header cut short", cut_png, "PNG header cut short"},
        {"PNG with an empty data chunk", empty_idat, "PNG with an empty data chunk"},
        {"PNG chunk past the end", long_chunk, "PNG chunk larger than its file"},
        {"TGA without its pixels", huge_tga, "TGA larger than its file can hold"},
        {"TGA header cut short", cut_tga, "TGA header cut short"},
        {"empty", Bytes{}, "empty or oversized file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int w = -1, h = -1;
        std::string why;
        EXPECT_EQ(platform::decode_artwork(c.file.data(), c.file.size(), &w, &h, &why), nullptr);
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(w, -1) << "outputs untouched";
    }
}

} // namespace
