// IPS and IPS32: records of an offset, a size and data (or a run of one byte) written over a
// copy of the source, growing it when a record reaches past its end.
#include "setup/rom_patch_internal.h"
#include "platform/byte_order.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Applies a patch held in memory to a ROM held in memory and hands back a newly allocated result,
// which the caller releases with free. The generic entry points look at the leading bytes first
// and send BPS to its own reader; everything else reaches the record loop, which copies the source
// into a growing buffer and writes the records over it in patch order, so a later record wins
// where two overlap. Sizes are checked before memory is reserved or patch bytes are copied.
bool starts_with(const uint8_t* p, size_t length, const char* text) {
    const size_t n = std::strlen(text);
    return length >= n && std::memcmp(p, text, n) == 0;
}

// A growing copy of the source that frees itself unless it is handed out.
struct Buffer {
    uint8_t* data = nullptr;
    size_t length = 0;
    size_t capacity = 0;
    ~Buffer() { std::free(data); }

    // Doubles the capacity until it fits, so many small growths cost few copies: from 4096, a need
    // of 10000 goes through 8192 to 16384. When doubling could pass ROM_PATCH_MAX_TARGET it takes
    // exactly what is needed. New bytes are not cleared.
    bool reserve(size_t needed) {
        if (needed <= capacity) return true;
        size_t grown = capacity == 0 ? needed : capacity;
        while (grown < needed)
            grown = grown > ROM_PATCH_MAX_TARGET / 2 ? needed : grown * 2;
        if (grown > ROM_PATCH_MAX_TARGET) grown = needed;
        // A failed realloc leaves the old block valid, so data is replaced only after the check
        // and the destructor can still free it.
        uint8_t* bigger = static_cast<uint8_t*>(std::realloc(data, grown));
        if (bigger == nullptr) return false;
        data = bigger;
        capacity = grown;
        return true;
    }
};

} // namespace

// Returns 1 for IPS, 2 for IPS32, 3 for BPS and 0 otherwise, judged by the leading bytes alone;
// the records are not looked at.
extern "C" int ips_detect_format(const uint8_t* patch, size_t length) {
    if (patch == nullptr || length < 4) return 0;
    if (length > 4 && starts_with(patch, length, "PATCH")) return 1;
    if (length > 4 && starts_with(patch, length, "IPS32")) return 2;
    if (starts_with(patch, length, "BPS1")) return 3;
    return 0;
}

bool ips_apply_explained(const uint8_t* source, size_t source_length, const uint8_t* patch,
                         size_t patch_length, uint8_t** target, size_t* target_length,
                         const char** reason) {
    if (!rom_patch_arguments_ok(source, source_length, patch, patch_length, 4, target,
                                target_length, reason))
        return false;
    int offset_bytes = 0;
    const char* end_marker = nullptr;
    if (starts_with(patch, patch_length, "PATCH")) {
        offset_bytes = 3;
        end_marker = "EOF";
    } else if (starts_with(patch, patch_length, "IPS32")) {
        offset_bytes = 4;
        end_marker = "EEOF";
    } else {
        return rom_patch_refuse(reason, "not an IPS patch");
    }
    // The header and at least an end marker.
    if (patch_length < 5 + std::strlen(end_marker))
        return rom_patch_refuse(reason, "patch too short");
    if (source_length > ROM_PATCH_MAX_TARGET) return rom_patch_refuse(reason, "source too large");

    Buffer out;
    // An empty source still gets a block, so the pointer handed out is not null even when the
    // patch writes nothing.
    if (!out.reserve(source_length > 0 ? source_length : 4096))
        return rom_patch_refuse(reason, "out of memory");
    if (source_length > 0) std::memcpy(out.data, source, source_length);
    out.length = source_length;

    // What the target may grow to: the source, every byte of the patch, and the runs the patch
    // has spelled out so far; a record past that is refused before anything is allocated.
    uint64_t bound = uint64_t(source_length) + uint64_t(patch_length);
    // The limit does not fall below the source's own size, so a source already over the IPS32 cap
    // can still be changed within its length.
    const uint64_t ips32_limit = std::max<uint64_t>(source_length, ROM_PATCH_IPS32_MAX_TARGET);
    size_t pos = 5;
    for (;;) {
        // At least offset_bytes bytes remain here: the length check above covers the first pass
        // and the test at the foot of the loop the later ones, so the offset needs no check of its
        // own.
        const size_t left = patch_length - pos;
        if (starts_with(patch + pos, left, end_marker)) break;
        const uint64_t offset = byte_order::load_be(patch + pos, offset_bytes);
        pos += size_t(offset_bytes);
        if (patch_length - pos < 2) return rom_patch_refuse(reason, "truncated record size");
        const size_t size = size_t(byte_order::load_be(patch + pos, 2));
        pos += 2;
        size_t length = size;
        int fill = -1;
        // A size of zero marks a run: two bytes of length and one fill byte follow. Its output has
        // no matching patch bytes, so bound grows by it: source 1000, patch 20 and a run of 500
        // allow an end up to 1520.
        if (size == 0) {
            if (patch_length - pos < 3) return rom_patch_refuse(reason, "truncated run record");
            length = size_t(byte_order::load_be(patch + pos, 2));
            fill = patch[pos + 2];
            pos += 3;
            bound += length;
        } else if (patch_length - pos < size) {
            return rom_patch_refuse(reason, "truncated record data");
        }
        uint64_t end = 0;
        if (__builtin_add_overflow(offset, uint64_t(length), &end) || end > ROM_PATCH_MAX_TARGET)
            return rom_patch_refuse(reason, "record beyond the largest target");
        if (end > bound)
            return rom_patch_refuse(reason, "record beyond the source and the patch together");
        if (offset_bytes == 4 && end > ips32_limit)
            return rom_patch_refuse(reason, "record beyond the largest IPS32 target (128 MiB)");
        if (!out.reserve(size_t(end))) return rom_patch_refuse(reason, "out of memory");
        if (end > out.length) {
            // A record may start past the current end, and realloc does not clear the gap. With
            // length 100 and 4 bytes at offset 200, bytes 100 to 203 are zeroed and the last four
            // then overwritten.
            std::memset(out.data + out.length, 0, size_t(end) - out.length);
            out.length = size_t(end);
        }
        if (fill >= 0) {
            std::memset(out.data + offset, fill, length);
        } else {
            std::memcpy(out.data + offset, patch + pos, length);
            pos += length;
        }
        // A patch may simply stop after a complete record.
        if (patch_length - pos < size_t(offset_bytes)) break;
    }
    if (out.length == 0 && out.capacity == 0 && !out.reserve(1))
        return rom_patch_refuse(reason, "out of memory");
    *target = out.data;
    *target_length = out.length;
    // The caller owns the block now; without this the destructor would free it on return.
    out.data = nullptr;
    return true;
}

extern "C" bool ips_apply(const uint8_t* source, size_t source_length, const uint8_t* patch,
                          size_t patch_length, uint8_t** target, size_t* target_length) {
    return ips_apply_explained(source, source_length, patch, patch_length, target, target_length,
                               nullptr);
}

extern "C" bool rom_patch_apply_explained(const uint8_t* source, size_t source_length,
                                          const uint8_t* patch, size_t patch_length,
                                          uint8_t** target, size_t* target_length,
                                          const char** reason) {
    const int format = ips_detect_format(patch, patch_length);
    if (format == 3)
        return bps_apply_explained(source, source_length, patch, patch_length, target,
                                   target_length, reason);
    // Anything that is not BPS goes to the IPS reader, which refuses what it cannot read.
    return ips_apply_explained(source, source_length, patch, patch_length, target, target_length,
                               reason);
}

extern "C" bool rom_patch_apply(const uint8_t* source, size_t source_length, const uint8_t* patch,
                                size_t patch_length, uint8_t** target, size_t* target_length) {
    return rom_patch_apply_explained(source, source_length, patch, patch_length, target,
                                     target_length, nullptr);
}
