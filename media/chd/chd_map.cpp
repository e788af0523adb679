#include "media/chd/chd_map.h"
#include "platform/byte_order.h"

#include "media/chd/chd_crc16.h"

#include <array>

namespace {

// Hunk kinds as the bit stream codes them; the ones past kChdHunkParent are shorthands that
// decode to a self or parent reference, or repeat the previous kind.
enum : uint8_t {
    kCodedRleSmall = 7,
    kCodedRleLarge = 8,
    kCodedSelf0 = 9,
    kCodedSelf1 = 10,
    kCodedParentSelf = 11,
    kCodedParent0 = 12,
    kCodedParent1 = 13,
    kCodedKinds = 16,
};

// Most significant bit first; reads past the end see zero bits and mark the stream overrun.
class BitReader {
  public:
    BitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint32_t peek(int bits) {
        while (held_ < bits) {
            const uint32_t byte = offset_ < size_ ? data_[offset_] : 0;
            ++offset_;
            buffer_ |= static_cast<uint64_t>(byte) << (56 - held_);
            held_ += 8;
        }
        return bits ? static_cast<uint32_t>(buffer_ >> (64 - bits)) : 0;
    }
    void skip(int bits) {
        buffer_ <<= bits;
        held_ -= bits;
    }
    uint32_t read(int bits) {
        const uint32_t v = peek(bits);
        skip(bits);
        return v;
    }
    // True once more bits were consumed than the stream holds.
    bool overrun() const { return (offset_ * 8 - static_cast<size_t>(held_)) > size_ * 8; }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t offset_ = 0;
    uint64_t buffer_ = 0;
    int held_ = 0;
};

// Canonical Huffman code of the 16 hunk kinds, at most 8 bits long, whose code lengths open the
// bit stream in a run-length form.
class KindDecoder {
  public:
    bool import(BitReader& bits) {
        std::array<uint8_t, kCodedKinds> lengths{};
        unsigned kind = 0;
        while (kind < kCodedKinds) {
            unsigned length = bits.read(4);
            if (length != 1) {
                lengths[kind++] = static_cast<uint8_t>(length);
                continue;
            }
            // 1 escapes: "1 1" is a literal length 1, "1 L n" repeats length L n + 3 times.
            length = bits.read(4);
            if (length == 1) {
                lengths[kind++] = 1;
                continue;
            }
            const unsigned repeat = bits.read(4) + 3;
            if (kind + repeat > kCodedKinds) return false;
            for (unsigned i = 0; i < repeat; ++i)
                lengths[kind++] = static_cast<uint8_t>(length);
        }
        return build(lengths);
    }

    // A code that matches no symbol leaves the table entry 0, which callers see as a failure
    // through the map CRC; a length of 0 would never consume bits, so it decodes as kind 0
    // with one bit.
    uint8_t decode(BitReader& bits) {
        const uint16_t entry = table_[bits.peek(kMaxBits)];
        const int length = entry & 0xF;
        bits.skip(length ? length : 1);
        return static_cast<uint8_t>(entry >> 4);
    }

  private:
    static constexpr int kMaxBits = 8;

    // Codes are assigned from the longest length down, so within the code space the longest
    // codes take the smallest values.
    bool build(const std::array<uint8_t, kCodedKinds>& lengths) {
        std::array<uint32_t, 33> start{};
        for (uint8_t length : lengths) {
            if (length > kMaxBits) return false;
            start[length]++;
        }
        uint32_t next = 0;
        for (int length = 32; length > 0; --length) {
            const uint32_t total = next + start[length];
            const uint32_t shorter = total >> 1;
            if (length != 1 && shorter * 2 != total) return false;
            start[length] = next;
            next = shorter;
        }
        table_.fill(0);
        for (unsigned kind = 0; kind < kCodedKinds; ++kind) {
            const int length = lengths[kind];
            if (length == 0) continue;
            const uint32_t code = start[length]++;
            const int shift = kMaxBits - length;
            const uint32_t first = code << shift;
            const uint32_t last = ((code + 1) << shift) - 1;
            if (last >= table_.size()) return false;
            for (uint32_t i = first; i <= last; ++i)
                table_[i] = static_cast<uint16_t>(kind << 4 | length);
        }
        return true;
    }

    std::array<uint16_t, 1u << kMaxBits> table_{};
};

// The 12-byte form of an entry over which the map CRC is taken.
void append_crc_form(std::vector<uint8_t>& out, const ChdMapEntry& e) {
    const uint8_t bytes[12] = {e.kind,
                               static_cast<uint8_t>(e.length >> 16),
                               static_cast<uint8_t>(e.length >> 8),
                               static_cast<uint8_t>(e.length),
                               static_cast<uint8_t>(e.offset >> 40),
                               static_cast<uint8_t>(e.offset >> 32),
                               static_cast<uint8_t>(e.offset >> 24),
                               static_cast<uint8_t>(e.offset >> 16),
                               static_cast<uint8_t>(e.offset >> 8),
                               static_cast<uint8_t>(e.offset),
                               static_cast<uint8_t>(e.crc >> 8),
                               static_cast<uint8_t>(e.crc)};
    out.insert(out.end(), bytes, bytes + 12);
}

} // namespace

ChdError chd_decode_compressed_map(const uint8_t* map, size_t size, const ChdHeader& header,
                                   std::vector<ChdMapEntry>& entries) {
    entries.clear();
    if (size < kChdMapHeaderBytes) return CHDERR_INVALID_DATA;
    const uint64_t stream_bytes = byte_order::load_be(map, 4);
    const uint64_t first_offset = byte_order::load_be(map + 4, 6);
    const uint16_t map_crc = static_cast<uint16_t>(byte_order::load_be(map + 10, 2));
    const int length_bits = map[12];
    const int self_bits = map[13];
    const int parent_bits = map[14];
    if (stream_bytes > size - kChdMapHeaderBytes || length_bits > 32 || self_bits > 32 ||
        parent_bits > 32)
        return CHDERR_INVALID_DATA;

    BitReader bits(map + kChdMapHeaderBytes, stream_bytes);
    KindDecoder decoder;
    if (!decoder.import(bits)) return CHDERR_INVALID_DATA;

    // First pass: the kind of every hunk, with runs of the previous kind.
    std::vector<uint8_t> kinds;
    uint8_t last_kind = 0;
    uint32_t repeat = 0;
    for (uint32_t hunk = 0; hunk < header.hunk_count; ++hunk) {
        if (repeat > 0) {
            kinds.push_back(last_kind);
            --repeat;
            continue;
        }
        const uint8_t coded = decoder.decode(bits);
        if (coded == kCodedRleSmall) {
            repeat = 2 + decoder.decode(bits);
            kinds.push_back(last_kind);
        } else if (coded == kCodedRleLarge) {
            repeat = 2 + 16 + (decoder.decode(bits) << 4);
            repeat += decoder.decode(bits);
            kinds.push_back(last_kind);
        } else {
            kinds.push_back(last_kind = coded);
        }
        // A damaged stream stops here, before a huge hunk count is walked through on zero bits.
        if (bits.overrun()) return CHDERR_INVALID_DATA;
    }

    // Second pass: lengths, offsets and CRCs, in hunk order.
    const uint64_t units_per_hunk = header.hunk_bytes / header.unit_bytes;
    uint64_t next_offset = first_offset;
    uint64_t last_self = 0;
    uint64_t last_parent = 0;
    std::vector<uint8_t> crc_form;
    crc_form.reserve(static_cast<size_t>(header.hunk_count) * 12);
    entries.reserve(header.hunk_count);
    for (uint32_t hunk = 0; hunk < header.hunk_count; ++hunk) {
        ChdMapEntry e;
        switch (kinds[hunk]) {
        case kChdHunkCodec0:
        case kChdHunkCodec0 + 1:
        case kChdHunkCodec0 + 2:
        case kChdHunkCodec3:
        case kChdHunkUncompressed:
            e.kind = kinds[hunk];
            e.length = e.kind == kChdHunkUncompressed ? header.hunk_bytes : bits.read(length_bits);
            e.offset = next_offset;
            next_offset += e.length;
            e.crc = static_cast<uint16_t>(bits.read(16));
            break;
        case kChdHunkSelf:
            e.kind = kChdHunkSelf;
            e.offset = last_self = bits.read(self_bits);
            break;
        case kChdHunkParent:
            e.kind = kChdHunkParent;
            e.offset = last_parent = bits.read(parent_bits);
            break;
        case kCodedSelf1:
            ++last_self;
            [[fallthrough]];
        case kCodedSelf0:
            e.kind = kChdHunkSelf;
            e.offset = last_self;
            break;
        case kCodedParentSelf:
            e.kind = kChdHunkParent;
            e.offset = last_parent = static_cast<uint64_t>(hunk) * units_per_hunk;
            break;
        case kCodedParent1:
            last_parent += units_per_hunk;
            [[fallthrough]];
        case kCodedParent0:
            e.kind = kChdHunkParent;
            e.offset = last_parent;
            break;
        default:
            return CHDERR_INVALID_DATA;
        }
        if (bits.overrun()) return CHDERR_INVALID_DATA;
        append_crc_form(crc_form, e);
        entries.push_back(e);
    }
    if (chd_crc16(crc_form.data(), crc_form.size()) != map_crc) {
        entries.clear();
        return CHDERR_INVALID_DATA;
    }
    return CHDERR_NONE;
}
