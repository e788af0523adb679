#pragma once
// The ZIP archive reader of the mod install. An archive is outside input: every structure is
// bounds-checked with 64-bit sums before it is read, declared sizes are capped before anything
// is allocated, and data is expanded by zlib's raw inflate into exactly the declared size.
#include <cstdint>
#include <string>
#include <vector>

namespace CorvaneV4 {

// The most entries, and the most expanded bytes in total, an archive may declare.
inline constexpr uint32_t kZipMaxEntries = 4096;
inline constexpr uint64_t kZipMaxExpandedBytes = 268435456;

struct ZipEntry {
    std::string name;    // every "\" turned into "/"; a directory keeps its trailing "/"
    uint16_t method = 0; // 0 stored, 8 deflate
    uint32_t crc32 = 0;
    uint32_t compressed_size = 0;
    uint32_t uncompressed_size = 0;
    uint32_t local_header_offset = 0;
    bool is_directory = false;
};

// Reads the central directory. Refuses (with the install's messages) encrypted entries,
// methods other than stored and deflate, symbolic links, unsafe names ("unsafe ZIP path: "
// plus the name) and archives that declare too much.
bool read_zip_directory(const std::vector<uint8_t>& archive, std::vector<ZipEntry>& entries,
                        std::string* error);

// The entry's data, expanded and checked against its declared size and CRC-32.
bool read_zip_entry(const std::vector<uint8_t>& archive, const ZipEntry& entry,
                    std::vector<uint8_t>& data, std::string* error);

} // namespace CorvaneV4
