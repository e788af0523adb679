// The CHD container: header, metadata chain, hunk map and hunk reads.
#include "media/chd/chd.h"
#include "platform/byte_order.h"

#include "media/chd/chd_codec.h"
#include "media/chd/chd_crc16.h"
#include "media/chd/chd_map.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr char kMagic[8] = {'M', 'C', 'o', 'm', 'p', 'r', 'H', 'D'};
constexpr uint32_t kHeaderBytesV5 = 124;
// Tag (4 bytes), flags (1), payload length (3) and the offset of the next entry (8); the payload
// follows directly.
constexpr size_t kMetadataEntryHeaderBytes = 16;
// A metadata chain longer than this is taken to loop.
constexpr uint32_t kMaxMetadataEntries = 65536;

} // namespace

// What decoding a hunk needs besides the file: one instance per thread that decodes.
struct ChdDecoder {
    // Indexed by a map entry's kind. A slot the header leaves at 0 stays null, and read_map()
    // rejects entries that would use it.
    std::unique_ptr<ChdCodec> codecs[4];
    std::vector<uint8_t> stored; // bytes of the hunk being decoded, at most a hunk long

    // False when a codec the header names cannot be made.
    bool init(const ChdHeader& header) {
        // Creation also fails when the hunk size is not a whole number of CD frames, so a known
        // tag alone is not enough.
        for (int i = 0; i < 4; ++i) {
            if (header.compression[i] == 0) continue;
            codecs[i] = chd_codec_create(header.compression[i], header.hunk_bytes);
            if (!codecs[i]) return false;
        }
        // read_hunk() refuses stored lengths above hunk_bytes before it resizes, so this one
        // allocation serves every later hunk.
        stored.reserve(header.hunk_bytes);
        return true;
    }
};

// An open file. Once chd_open() has filled it, reads change nothing in it but `own`, which is why
// read_hunk() is const and takes its scratch state as an argument.
struct ChdFile {
    // Negative until opened; the destructor closes it, so an early return from chd_open() leaks
    // nothing.
    int fd = -1;
    uint64_t file_size = 0;
    ChdHeader header{};
    bool compressed = false;
    std::vector<ChdMapEntry> map;    // compressed files
    std::vector<uint32_t> plain_map; // uncompressed files: hunk offset / hunk_bytes, 0 = zeros
    ChdDecoder own;                  // chd_read's

    ~ChdFile() {
        if (fd >= 0) ::close(fd);
    }

    // Reads exactly `length` bytes at `offset`; false when any of them lies outside the file.
    // Positioned reads share no file offset, so decoders on other threads may read at once.
    bool read_at(uint64_t offset, void* out, size_t length) const {
        // Compared by subtraction because offset + length could wrap. With a 100-byte file, offset
        // 90 and length 20, the test is 20 > 10 and the read is refused.
        if (offset > file_size || length > file_size - offset) return false;
        auto* dest = static_cast<uint8_t*>(out);
        // pread may return fewer bytes than asked, so the rest is requested again from where it
        // stopped.
        for (size_t done = 0; done < length;) {
            const ssize_t n =
                ::pread(fd, dest + done, length - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            // Zero here means the file has become shorter than the size taken at opening; without
            // this test the loop would spin.
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    ChdError read_header();
    ChdError read_map();
    ChdError read_hunk(ChdDecoder& decoder, uint32_t hunk, uint8_t* out) const;
};

// Fills `header`, `compressed` and `own`. It must run before read_map(), which depends on all
// three.
ChdError ChdFile::read_header() {
    uint8_t raw[kHeaderBytesV5];
    // The magic, length and version fit in the first 16 bytes. Reading just those lets a file of
    // another version, perhaps with a shorter header, be reported as unsupported rather than
    // invalid.
    if (!read_at(0, raw, 16) || std::memcmp(raw, kMagic, sizeof(kMagic)) != 0)
        return CHDERR_INVALID_FILE;
    header.length = static_cast<uint32_t>(byte_order::load_be(raw + 8, 4));
    header.version = static_cast<uint32_t>(byte_order::load_be(raw + 12, 4));
    if (header.version != 5) return CHDERR_UNSUPPORTED_VERSION;
    if (header.length != kHeaderBytesV5 || !read_at(0, raw, kHeaderBytesV5))
        return CHDERR_INVALID_FILE;
    for (int i = 0; i < 4; ++i)
        header.compression[i] = static_cast<uint32_t>(byte_order::load_be(raw + 16 + 4 * i, 4));
    header.logical_bytes = byte_order::load_be(raw + 32, 8);
    header.map_offset = byte_order::load_be(raw + 40, 8);
    header.meta_offset = byte_order::load_be(raw + 48, 8);
    header.hunk_bytes = static_cast<uint32_t>(byte_order::load_be(raw + 56, 4));
    header.unit_bytes = static_cast<uint32_t>(byte_order::load_be(raw + 60, 4));
    std::memcpy(header.raw_sha1, raw + 64, 20);
    std::memcpy(header.sha1, raw + 84, 20);
    std::memcpy(header.parent_sha1, raw + 104, 20);

    static const uint8_t kNoParent[20] = {};
    if (std::memcmp(header.parent_sha1, kNoParent, 20) != 0) return CHDERR_REQUIRES_PARENT;
    // Everything later is sized from the hunk size, so it is bounded first.
    if (header.hunk_bytes == 0 || header.hunk_bytes > CHD_MAX_HUNK_BYTES ||
        header.unit_bytes == 0 || header.hunk_bytes % header.unit_bytes != 0)
        return CHDERR_INVALID_FILE;
    // Rounded up so that a partial last hunk counts: 50,000 logical bytes in hunks of 19,584 give
    // 69,583 / 19,584 = 3 hunks.
    const uint64_t hunks = (header.logical_bytes + header.hunk_bytes - 1) / header.hunk_bytes;
    // Hunk numbers are 32-bit throughout the interface, so a larger count could not be addressed.
    if (hunks > UINT32_MAX) return CHDERR_INVALID_FILE;
    header.hunk_count = static_cast<uint32_t>(hunks);

    // The first slot alone decides which kind of map follows and which of the two map vectors
    // read_map() fills.
    compressed = header.compression[0] != 0;
    // Tested before init() so that an unknown tag yields CHDERR_UNSUPPORTED_FORMAT; what remains
    // for CHDERR_CODEC_ERROR is a supported codec that cannot be made for this hunk size.
    for (int i = 0; i < 4; ++i)
        if (header.compression[i] != 0 && !chd_codec_supported(header.compression[i]))
            return CHDERR_UNSUPPORTED_FORMAT;
    return own.init(header) ? CHDERR_NONE : CHDERR_CODEC_ERROR;
}

ChdError ChdFile::read_map() {
    if (!compressed) {
        // One big-endian u32 per hunk; the whole map must lie inside the file.
        const uint64_t bytes = static_cast<uint64_t>(header.hunk_count) * 4;
        // Checked before the allocation below, since a corrupt hunk count could otherwise ask for
        // almost 16 GiB.
        if (header.map_offset > file_size || bytes > file_size - header.map_offset)
            return CHDERR_INVALID_FILE;
        std::vector<uint8_t> raw(bytes);
        if (!read_at(header.map_offset, raw.data(), raw.size())) return CHDERR_READ_ERROR;
        plain_map.resize(header.hunk_count);
        for (uint32_t i = 0; i < header.hunk_count; ++i)
            plain_map[i] =
                static_cast<uint32_t>(byte_order::load_be(raw.data() + 4 * size_t(i), 4));
        // The entries are not checked against the file size here; read_at() does that when a hunk
        // is read.
        return CHDERR_NONE;
    }
    uint8_t map_header[kChdMapHeaderBytes];
    if (!read_at(header.map_offset, map_header, sizeof(map_header))) return CHDERR_INVALID_FILE;
    const uint64_t stream_bytes = byte_order::load_be(map_header, 4);
    // The subtraction cannot wrap: the read above has just shown that the map header lies inside
    // the file.
    if (stream_bytes > file_size - header.map_offset - kChdMapHeaderBytes)
        return CHDERR_INVALID_FILE;
    // Read again from the start of the map, because chd_decode_compressed_map() takes the map
    // header and the stream as one block.
    std::vector<uint8_t> raw(kChdMapHeaderBytes + stream_bytes);
    if (!read_at(header.map_offset, raw.data(), raw.size())) return CHDERR_READ_ERROR;
    const ChdError err = chd_decode_compressed_map(raw.data(), raw.size(), header, map);
    if (err != CHDERR_NONE) return err;
    // A self reference names an earlier hunk, so following references always ends.
    for (uint32_t i = 0; i < header.hunk_count; ++i) {
        const ChdMapEntry& e = map[i];
        // For a self reference the offset is a hunk number. Hunk 5 may name hunk 4, but not 5 or
        // 6; otherwise the loop in read_hunk() could run forever.
        if (e.kind == kChdHunkSelf && e.offset >= i) return CHDERR_INVALID_DATA;
        // Kinds up to kChdHunkCodec3 double as codec slot numbers. Rejecting empty slots here lets
        // read_hunk() use the codec without a null test, also for decoders made later from the
        // same header.
        if (e.kind <= kChdHunkCodec3 && !own.codecs[e.kind]) return CHDERR_INVALID_DATA;
    }
    return CHDERR_NONE;
}

// The caller has checked that `hunk` is below hunk_count and that `out` has room for hunk_bytes.
// On failure `out` may already hold partial or wrong data.
ChdError ChdFile::read_hunk(ChdDecoder& decoder, uint32_t hunk, uint8_t* out) const {
    const uint32_t hunk_bytes = header.hunk_bytes;
    if (!compressed) {
        // Map entries count in whole hunks: entry 3 with hunks of 19,584 bytes means offset
        // 58,752. The product is formed in 64 bits because it can exceed 32.
        const uint64_t offset = static_cast<uint64_t>(plain_map[hunk]) * hunk_bytes;
        if (offset == 0) {
            std::memset(out, 0, hunk_bytes);
            return CHDERR_NONE;
        }
        // The plain map carries no checksum, so these bytes are returned as read.
        return read_at(offset, out, hunk_bytes) ? CHDERR_NONE : CHDERR_READ_ERROR;
    }
    const ChdMapEntry* e = &map[hunk];
    // From here on `e` is the entry that holds the data, so its checksum is the one compared at
    // the end.
    while (e->kind == kChdHunkSelf)
        e = &map[e->offset];
    switch (e->kind) {
    case kChdHunkUncompressed:
        if (!read_at(e->offset, out, hunk_bytes)) return CHDERR_READ_ERROR;
        break;
    // A map can contain this kind even though the header names no parent, so it is reported per
    // hunk.
    case kChdHunkParent:
        return CHDERR_REQUIRES_PARENT;
    default: {
        // A stored hunk is never larger than the hunk itself: the compressor keeps it raw then.
        if (e->length > hunk_bytes) return CHDERR_DECOMPRESSION_ERROR;
        decoder.stored.resize(e->length);
        if (!read_at(e->offset, decoder.stored.data(), e->length)) return CHDERR_READ_ERROR;
        if (!decoder.codecs[e->kind]->decompress(decoder.stored.data(), e->length, out, hunk_bytes))
            return CHDERR_DECOMPRESSION_ERROR;
        break;
    }
    }
    // The checksum covers the hunk's final bytes, so raw and decompressed hunks share this test.
    return chd_crc16(out, hunk_bytes) == e->crc ? CHDERR_NONE : CHDERR_DECOMPRESSION_ERROR;
}

extern "C" {

// `*out` stays null unless CHDERR_NONE is returned; the caller then owns the file and releases it
// with chd_close().
ChdError chd_open(const char* path, int mode, ChdFile* parent, ChdFile** out) {
    if (!out) return CHDERR_INVALID_PARAMETER;
    *out = nullptr;
    if (!path || mode != CHD_OPEN_READ) return CHDERR_INVALID_PARAMETER;
    if (parent) return CHDERR_NOT_SUPPORTED;
    std::unique_ptr<ChdFile> chd(new (std::nothrow) ChdFile);
    if (!chd) return CHDERR_OUT_OF_MEMORY;
    chd->fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (chd->fd < 0) return CHDERR_FILE_NOT_FOUND;
    struct stat st;
    // Opening a directory read-only succeeds on POSIX systems, so directories are turned away
    // here.
    if (::fstat(chd->fd, &st) != 0 || S_ISDIR(st.st_mode)) return CHDERR_READ_ERROR;
    // Seeking to the end also gives the size of a block device, for which st_size is not useful.
    // The moved file offset does no harm, as all reads are positioned.
    const off_t size = ::lseek(chd->fd, 0, SEEK_END);
    if (size < 0) return CHDERR_READ_ERROR;
    chd->file_size = static_cast<uint64_t>(size);
    // The vectors sized from the file may throw, and an exception must not cross the C interface.
    try {
        ChdError err = chd->read_header();
        if (err == CHDERR_NONE) err = chd->read_map();
        if (err != CHDERR_NONE) return err;
    } catch (const std::bad_alloc&) {
        return CHDERR_OUT_OF_MEMORY;
    }
    *out = chd.release();
    return CHDERR_NONE;
}

void chd_close(ChdFile* chd) {
    delete chd;
}

const ChdHeader* chd_get_header(const ChdFile* chd) {
    return chd ? &chd->header : nullptr;
}

// Decodes with the file's own decoder, so two calls on one file must not overlap. Threads that
// read in parallel each need a ChdDecoder and chd_read_with().
ChdError chd_read(ChdFile* chd, uint32_t hunk, void* buffer) {
    if (!chd || !buffer) return CHDERR_INVALID_PARAMETER;
    if (hunk >= chd->header.hunk_count) return CHDERR_HUNK_OUT_OF_RANGE;
    try {
        return chd->read_hunk(chd->own, hunk, static_cast<uint8_t*>(buffer));
    } catch (const std::bad_alloc&) {
        return CHDERR_OUT_OF_MEMORY;
    }
}

// The decoder keeps no pointer to the file and the file does not own it: the caller frees it with
// chd_decoder_free().
ChdDecoder* chd_decoder_create(const ChdFile* chd) {
    if (!chd) return nullptr;
    try {
        auto decoder = std::make_unique<ChdDecoder>();
        return decoder->init(chd->header) ? decoder.release() : nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void chd_decoder_free(ChdDecoder* decoder) {
    delete decoder;
}

// Calls may overlap on one file as long as each uses a different decoder. The decoder must come
// from a file with the same codecs and hunk size.
ChdError chd_read_with(const ChdFile* chd, ChdDecoder* decoder, uint32_t hunk, void* buffer) {
    if (!chd || !decoder || !buffer) return CHDERR_INVALID_PARAMETER;
    if (hunk >= chd->header.hunk_count) return CHDERR_HUNK_OUT_OF_RANGE;
    try {
        return chd->read_hunk(*decoder, hunk, static_cast<uint8_t*>(buffer));
    } catch (const std::bad_alloc&) {
        return CHDERR_OUT_OF_MEMORY;
    }
}

// Finds the entry numbered `index`, from 0, among those that match `tag`; tag 0 matches every
// entry. The chain is walked from its start on each call.
ChdError chd_get_metadata(ChdFile* chd, uint32_t tag, uint32_t index, void* output,
                          uint32_t output_len, uint32_t* result_len, uint32_t* result_tag,
                          uint8_t* result_flags) {
    if (!chd) return CHDERR_INVALID_PARAMETER;
    uint64_t offset = chd->header.meta_offset;
    for (uint32_t walked = 0; offset != 0; ++walked) {
        uint8_t entry[kMetadataEntryHeaderBytes];
        if (walked >= kMaxMetadataEntries || !chd->read_at(offset, entry, sizeof(entry)))
            return CHDERR_INVALID_DATA;
        const uint32_t entry_tag = static_cast<uint32_t>(byte_order::load_be(entry, 4));
        const uint8_t flags = entry[4];
        const uint32_t length = static_cast<uint32_t>(byte_order::load_be(entry + 5, 3));
        const uint64_t next = byte_order::load_be(entry + 8, 8);
        if (tag == 0 || entry_tag == tag) {
            if (index == 0) {
                // A short buffer gets a truncated copy while result_len reports the full length: a
                // 90-byte entry read into 64 bytes copies 64 and reports 90. With output_len 0,
                // `output` may be null, which serves to ask for the size.
                const uint32_t copy = length < output_len ? length : output_len;
                if (copy &&
                    (!output || !chd->read_at(offset + kMetadataEntryHeaderBytes, output, copy)))
                    return output ? CHDERR_READ_ERROR : CHDERR_INVALID_PARAMETER;
                if (result_len) *result_len = length;
                if (result_tag) *result_tag = entry_tag;
                if (result_flags) *result_flags = flags;
                return CHDERR_NONE;
            }
            // Counts down on matching entries alone, so index 2 skips two matches however many
            // other entries lie between.
            --index;
        }
        offset = next;
    }
    return CHDERR_METADATA_NOT_FOUND;
}

// Returns static strings, which the caller must not free. Values outside the enum reach the last
// return.
const char* chd_error_string(ChdError error) {
    switch (error) {
    case CHDERR_NONE:
        return "no error";
    case CHDERR_OUT_OF_MEMORY:
        return "out of memory";
    case CHDERR_INVALID_FILE:
        return "not a valid CHD file";
    case CHDERR_INVALID_PARAMETER:
        return "invalid parameter";
    case CHDERR_INVALID_DATA:
        return "invalid data in the CHD file";
    case CHDERR_FILE_NOT_FOUND:
        return "file not found";
    case CHDERR_REQUIRES_PARENT:
        return "the CHD file needs a parent file, which is not supported";
    case CHDERR_READ_ERROR:
        return "read error";
    case CHDERR_CODEC_ERROR:
        return "codec error";
    case CHDERR_HUNK_OUT_OF_RANGE:
        return "hunk out of range";
    case CHDERR_DECOMPRESSION_ERROR:
        return "decompression error";
    case CHDERR_NOT_SUPPORTED:
        return "operation not supported";
    case CHDERR_METADATA_NOT_FOUND:
        return "metadata not found";
    case CHDERR_UNSUPPORTED_VERSION:
        return "unsupported CHD version (only version 5 is read)";
    case CHDERR_UNSUPPORTED_FORMAT:
        return "unsupported compression codec (only cdzl, cdlz, cdzs and cdfl are read)";
    }
    return "unknown error";
}

} // extern "C"
