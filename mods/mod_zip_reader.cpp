#include "mods/mod_zip_reader.h"
#include "mods/mod_error.h"

#include "core/util/crc32.h"
#include "mods/mod_store_files.h"

#include <zlib.h>

namespace CorvaneV4 {

namespace {

constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr uint64_t kEndRecordBytes = 22;
constexpr uint64_t kCentralHeaderBytes = 46;
constexpr uint64_t kLocalHeaderBytes = 30;
constexpr uint64_t kEndSearchBytes = kEndRecordBytes + 65535; // the record plus its comment

uint16_t u16(const std::vector<uint8_t>& b, uint64_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

uint32_t u32(const std::vector<uint8_t>& b, uint64_t at) {
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Unix "version made by" with a symbolic-link mode in the external attributes.
bool is_symlink(uint16_t made_by, uint32_t external_attributes) {
    constexpr uint32_t kTypeMask = 0170000, kSymlink = 0120000;
    return (made_by >> 8) == 3 && ((external_attributes >> 16) & kTypeMask) == kSymlink;
}

bool inflate_exactly(const uint8_t* input, uint64_t input_size, uint64_t expected,
                     std::vector<uint8_t>& out) {
    // One byte beyond the declared size tells a longer stream from an exact one.
    out.assign(expected + 1, 0);
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
    stream.next_in = const_cast<Bytef*>(input);
    stream.avail_in = static_cast<uInt>(input_size);
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    int status = Z_OK;
    while (status == Z_OK)
        status = inflate(&stream, Z_NO_FLUSH);
    const uint64_t produced = stream.total_out;
    inflateEnd(&stream);
    out.resize(static_cast<size_t>(produced));
    return status == Z_STREAM_END && produced == expected;
}

} // namespace

bool read_zip_directory(const std::vector<uint8_t>& a, std::vector<ZipEntry>& entries,
                        std::string* error) {
    entries.clear();
    const uint64_t size = a.size();
    if (size < kEndRecordBytes) return mod_fail(error, "not a ZIP archive");
    uint64_t end = size - kEndRecordBytes;
    const uint64_t lowest = size > kEndSearchBytes ? size - kEndSearchBytes : 0;
    while (u32(a, end) != kEndSignature) {
        if (end == lowest) return mod_fail(error, "ZIP end record is missing");
        --end;
    }
    const uint64_t count = u16(a, end + 10);
    const uint64_t directory_size = u32(a, end + 12);
    const uint64_t directory_offset = u32(a, end + 16);
    if (count > kZipMaxEntries || directory_offset + directory_size > size)
        return mod_fail(error, "ZIP central directory is invalid");
    uint64_t at = directory_offset;
    uint64_t expanded = 0;
    for (uint64_t i = 0; i < count; ++i) {
        if (size - at < kCentralHeaderBytes || u32(a, at) != kCentralSignature)
            return mod_fail(error, "ZIP entry record is invalid");
        const uint16_t made_by = u16(a, at + 4);
        const uint16_t flags = u16(a, at + 8);
        ZipEntry e;
        e.method = u16(a, at + 10);
        e.crc32 = u32(a, at + 16);
        e.compressed_size = u32(a, at + 20);
        e.uncompressed_size = u32(a, at + 24);
        const uint64_t name_size = u16(a, at + 28);
        const uint64_t extra_size = u16(a, at + 30);
        const uint64_t comment_size = u16(a, at + 32);
        const uint32_t external_attributes = u32(a, at + 38);
        e.local_header_offset = u32(a, at + 42);
        if (flags & 1) return mod_fail(error, "encrypted ZIP entries are not supported");
        if (e.method != 0 && e.method != 8)
            return mod_fail(error, "ZIP compression method is not supported");
        const uint64_t next = at + kCentralHeaderBytes + name_size + extra_size + comment_size;
        if (next > size) return mod_fail(error, "ZIP entry name is truncated");
        e.name = with_forward_slashes(std::string(
            reinterpret_cast<const char*>(a.data() + at + kCentralHeaderBytes), name_size));
        e.is_directory = !e.name.empty() && e.name.back() == '/';
        const std::string plain = e.is_directory ? e.name.substr(0, e.name.size() - 1) : e.name;
        // A link would let a later entry write wherever it points.
        if (!safe_archive_name(plain) || is_symlink(made_by, external_attributes))
            return mod_fail(error, "unsafe ZIP path: " + e.name);
        expanded += e.uncompressed_size;
        if (expanded > kZipMaxExpandedBytes)
            return mod_fail(error, "expanded archive exceeds the size limit");
        entries.push_back(std::move(e));
        at = next;
    }
    return true;
}

bool read_zip_entry(const std::vector<uint8_t>& a, const ZipEntry& e, std::vector<uint8_t>& data,
                    std::string* error) {
    const uint64_t size = a.size();
    const uint64_t at = e.local_header_offset;
    if (at > size || size - at < kLocalHeaderBytes || u32(a, at) != kLocalSignature)
        return mod_fail(error, "ZIP local entry is invalid");
    const uint64_t start = at + kLocalHeaderBytes + u16(a, at + 26) + u16(a, at + 28);
    if (start > size || e.compressed_size > size - start)
        return mod_fail(error, "ZIP entry payload is invalid");
    const uint8_t* payload = a.data() + start;
    if (e.method == 0) {
        if (e.compressed_size != e.uncompressed_size)
            return mod_fail(error, "stored ZIP entry has inconsistent size");
        data.assign(payload, payload + e.compressed_size);
    } else if (e.uncompressed_size > kZipMaxExpandedBytes ||
               !inflate_exactly(payload, e.compressed_size, e.uncompressed_size, data)) {
        return mod_fail(error, "cannot inflate ZIP entry: " + e.name);
    }
    if (crc32_compute(data.data(), data.size()) != e.crc32)
        return mod_fail(error, "ZIP entry checksum failed: " + e.name);
    return true;
}

} // namespace CorvaneV4
