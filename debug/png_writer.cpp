/*
 * Writes 8-bit RGB pixels as a PNG without compressing them. png_write_rgb puts a filter byte
 * before each row, wraps the result in stored deflate blocks inside a zlib stream, and sends it
 * out through png_chunk, which frames each chunk with its length and CRC. The whole stream is
 * built in memory first, because the chunk's length precedes its data. Pixel rows must be packed
 * top to bottom without padding, width * 3 bytes each.
 */
#include "debug/png_writer.h"

#include "core/util/crc32.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kStoredBlockMax = 65535; // a stored deflate block's 16-bit length
constexpr uint32_t kAdlerMod = 65521;
constexpr uint32_t kAdlerRun = 5552; // bytes summed before s2 could pass 32 bits

void put_be32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Both sums are reduced once per run instead of per byte. The bytes 1, 2 take s1 from 1 to 2 to 4
// and s2 from 0 to 2 to 6, giving 0x00060004; no bytes give 1.
uint32_t adler32(const uint8_t* data, uint64_t n) {
    uint32_t s1 = 1, s2 = 0;
    while (n) {
        const uint32_t run = n < kAdlerRun ? uint32_t(n) : kAdlerRun;
        for (uint32_t i = 0; i < run; ++i) {
            s1 += data[i];
            s2 += s1;
        }
        s1 %= kAdlerMod;
        s2 %= kAdlerMod;
        data += run;
        n -= run;
    }
    return (s2 << 16) | s1;
}

} // namespace

extern "C" int png_chunk(FILE* file, const char* type, const uint8_t* data, uint32_t length) {
    uint8_t head[8];
    put_be32(head, length);
    std::memcpy(head + 4, type, 4);
    // The CRC covers the type and the data but not the length; it starts from all ones and is
    // inverted when stored.
    uint32_t crc = crc32_update(0xFFFFFFFFu, type, 4);
    if (length) crc = crc32_update(crc, data, length);
    uint8_t tail[4];
    put_be32(tail, ~crc);
    return std::fwrite(head, 1, 8, file) == 8 &&
           (length == 0 || std::fwrite(data, 1, length, file) == length) &&
           std::fwrite(tail, 1, 4, file) == 4;
}

extern "C" int png_write_rgb(FILE* file, const uint8_t* pixels, uint32_t width, uint32_t height) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (!file) return 0;
    std::fwrite(kSignature, 1, sizeof kSignature, file);
    uint8_t ihdr[13];
    put_be32(ihdr, width);
    put_be32(ihdr + 4, height);
    ihdr[8] = 8;  // bit depth
    ihdr[9] = 2;  // RGB
    ihdr[10] = 0; // deflate
    ihdr[11] = 0; // adaptive filtering, every row "None"
    ihdr[12] = 0; // no interlace
    png_chunk(file, "IHDR", ihdr, sizeof ihdr);

    const uint64_t row = uint64_t(width) * 3 + 1;
    const uint64_t filtered = row * height;
    // Rounds up, and an empty image still gets one block because the stream needs a final one. For
    // 320x240, row is 961, filtered 230640, blocks 4 and stream 230666.
    const uint64_t blocks = filtered == 0 ? 1 : (filtered + kStoredBlockMax - 1) / kStoredBlockMax;
    const uint64_t stream = 2 + blocks * 5 + filtered + 4;
    if (stream > 0xFFFFFFFFull) return 0; // one IDAT chunk cannot hold it
    // malloc(0) may return null, which the check below would take for a failed allocation.
    uint8_t* raw = static_cast<uint8_t*>(std::malloc(filtered ? filtered : 1));
    uint8_t* z = static_cast<uint8_t*>(std::malloc(stream));
    if (!raw || !z) {
        std::free(raw);
        std::free(z);
        return 0;
    }
    for (uint32_t y = 0; y < height; ++y) {
        raw[y * row] = 0;
        std::memcpy(raw + y * row + 1, pixels + uint64_t(y) * width * 3, row - 1);
    }
    uint64_t at = 0;
    z[at++] = 0x78; // deflate, 32 KiB window
    z[at++] = 0x01; // no preset dictionary; the check bits make 0x7801 a multiple of 31
    uint64_t done = 0;
    for (uint64_t b = 0; b < blocks; ++b) {
        const uint32_t len = uint32_t(std::min<uint64_t>(filtered - done, kStoredBlockMax));
        z[at++] = b + 1 == blocks ? 1 : 0; // BFINAL, block type 00 (stored)
        // The length and its complement go low byte first, unlike the PNG fields. The last block
        // of a 320x240 image has 34035 bytes (0x84F3), stored as F3 84 0C 7B.
        z[at++] = uint8_t(len);
        z[at++] = uint8_t(len >> 8);
        z[at++] = uint8_t(~len);
        z[at++] = uint8_t(~len >> 8);
        std::memcpy(z + at, raw + done, len);
        at += len;
        done += len;
    }
    // The checksum covers the filtered rows without the block headers, and is stored high byte
    // first.
    put_be32(z + at, adler32(raw, filtered));
    at += 4;
    const int ok = png_chunk(file, "IDAT", z, uint32_t(at)) && png_chunk(file, "IEND", nullptr, 0);
    std::free(raw);
    std::free(z);
    return ok;
}
