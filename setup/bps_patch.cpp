// BPS: a checksummed list of actions that build the target from the source, from the patch
// itself and from earlier target bytes.
#include "setup/loomkit.h"
#include "platform/byte_order.h"
#include "setup/rom_patch_internal.h"

#include <cstdlib>
#include <cstring>

namespace {

// Moves a cursor by a signed distance coded as magnitude << 1 | sign.
bool move_cursor(uint64_t& cursor, uint64_t coded) {
    const uint64_t magnitude = coded >> 1;
    if (coded & 1) {
        if (magnitude > cursor) return false;
        cursor -= magnitude;
        return true;
    }
    return !__builtin_add_overflow(cursor, magnitude, &cursor);
}

} // namespace

extern "C" bool bps_read_number(const uint8_t* patch, size_t limit, size_t* cursor,
                                uint64_t* value) {
    if (patch == nullptr || cursor == nullptr || value == nullptr) return false;
    uint64_t data = 0;
    uint64_t shift = 1;
    size_t pos = *cursor;
    for (int count = 1;; ++count) {
        if (pos >= limit) return false;
        const uint8_t byte = patch[pos++];
        if (count == 10 && byte != 0x80) return false; // would need more than 64 bits
        uint64_t part = 0;
        if (__builtin_mul_overflow(uint64_t(byte & 0x7F), shift, &part) ||
            __builtin_add_overflow(data, part, &data))
            return false;
        if (byte & 0x80) break;
        // Each further byte also adds one unit of its weight.
        if (__builtin_mul_overflow(shift, uint64_t(128), &shift) ||
            __builtin_add_overflow(data, shift, &data))
            return false;
    }
    *cursor = pos;
    *value = data;
    return true;
}

bool bps_apply_explained(const uint8_t* source, size_t source_length, const uint8_t* patch,
                         size_t patch_length, uint8_t** target, size_t* target_length,
                         const char** reason) {
    if (!rom_patch_arguments_ok(source, source_length, patch, patch_length, 18, target,
                                target_length, reason))
        return false;
    if (std::memcmp(patch, "BPS1", 4) != 0) return rom_patch_refuse(reason, "not a BPS patch");

    const size_t footer = patch_length - 12;
    if (byte_order::load_le32(patch + patch_length - 4) !=
        loomkit_crc32_compute(patch, patch_length - 4))
        return rom_patch_refuse(reason, "patch checksum mismatch");
    if (byte_order::load_le32(patch + footer) != loomkit_crc32_compute(source, source_length))
        return rom_patch_refuse(reason, "source checksum mismatch (wrong source image)");

    size_t cursor = 4;
    uint64_t source_size = 0, target_size = 0, metadata_size = 0;
    if (!bps_read_number(patch, footer, &cursor, &source_size) ||
        !bps_read_number(patch, footer, &cursor, &target_size) ||
        !bps_read_number(patch, footer, &cursor, &metadata_size))
        return rom_patch_refuse(reason, "truncated header");
    if (source_size != source_length) return rom_patch_refuse(reason, "source size mismatch");
    if (metadata_size > footer - cursor) return rom_patch_refuse(reason, "metadata past the end");
    cursor += size_t(metadata_size);
    if (target_size > ROM_PATCH_MAX_TARGET)
        return rom_patch_refuse(reason, "target larger than the largest image");

    // The declared size is only a promise: the buffer starts at what the source and the patch
    // could fill and grows as actions really produce bytes (copies may repeat them), so a small
    // patch declaring a huge target never makes a huge allocation up front.
    const size_t size = size_t(target_size);
    const uint64_t plausible = uint64_t(source_length) + uint64_t(patch_length);
    size_t capacity = size_t(target_size < plausible ? target_size : plausible);
    if (capacity == 0) capacity = 1;
    uint8_t* out = static_cast<uint8_t*>(std::malloc(capacity));
    if (out == nullptr) return rom_patch_refuse(reason, "out of memory");
    size_t written = 0;
    uint64_t source_cursor = 0;
    uint64_t target_cursor = 0;
    const char* why = nullptr;
    while (written < size && why == nullptr) {
        uint64_t action = 0;
        if (!bps_read_number(patch, footer, &cursor, &action)) {
            why = "truncated action";
            break;
        }
        const uint64_t length = (action >> 2) + 1;
        if (length > size - written) {
            why = "action past the end of the target";
            break;
        }
        const size_t n = size_t(length);
        if (written + n > capacity) {
            size_t grown = capacity;
            while (grown < written + n)
                grown = grown > size / 2 ? size : grown * 2;
            uint8_t* bigger = static_cast<uint8_t*>(std::realloc(out, grown));
            if (bigger == nullptr) {
                why = "out of memory";
                break;
            }
            out = bigger;
            capacity = grown;
        }
        switch (action & 3) {
        case 0: // source read: the source bytes at the same position
            if (written > source_length || n > source_length - written)
                why = "source read past the end of the source";
            else
                std::memcpy(out + written, source + written, n);
            break;
        case 1: // target read: bytes stored in the patch
            if (n > footer - cursor) {
                why = "target read past the end of the patch";
            } else {
                std::memcpy(out + written, patch + cursor, n);
                cursor += n;
            }
            break;
        case 2: { // source copy: from a moving source cursor
            uint64_t coded = 0;
            if (!bps_read_number(patch, footer, &cursor, &coded)) {
                why = "truncated source copy";
            } else if (!move_cursor(source_cursor, coded)) {
                why = "source copy moves outside the source";
            } else if (source_cursor > source_length || length > source_length - source_cursor) {
                why = "source copy past the end of the source";
            } else {
                std::memcpy(out + written, source + source_cursor, n);
                source_cursor += length;
            }
            break;
        }
        default: { // target copy: from earlier target bytes, byte by byte
            uint64_t coded = 0;
            if (!bps_read_number(patch, footer, &cursor, &coded)) {
                why = "truncated target copy";
            } else if (!move_cursor(target_cursor, coded)) {
                why = "target copy moves outside the target";
            } else if (target_cursor >= written) {
                why = "target copy reads bytes not yet written";
            } else {
                for (size_t i = 0; i < n; ++i)
                    out[written + i] = out[size_t(target_cursor) + i];
                target_cursor += length;
            }
            break;
        }
        }
        if (why == nullptr) written += n;
    }
    if (why == nullptr && cursor != footer) why = "actions end before the footer";
    if (why == nullptr &&
        byte_order::load_le32(patch + patch_length - 8) != loomkit_crc32_compute(out, size))
        why = "target checksum mismatch";
    if (why != nullptr) {
        std::free(out);
        return rom_patch_refuse(reason, why);
    }
    *target = out;
    *target_length = size;
    return true;
}

extern "C" bool bps_apply(const uint8_t* source, size_t source_length, const uint8_t* patch,
                          size_t patch_length, uint8_t** target, size_t* target_length) {
    return bps_apply_explained(source, source_length, patch, patch_length, target, target_length,
                               nullptr);
}
