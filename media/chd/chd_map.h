#pragma once
// The hunk map of a compressed CHD: where each hunk is stored and how.
#include "media/chd/chd.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// How a hunk is stored. Codec slots 0 to 3 name the header's compressors.
enum ChdHunkKind : uint8_t {
    kChdHunkCodec0 = 0,
    kChdHunkCodec3 = 3,
    kChdHunkUncompressed = 4,
    kChdHunkSelf = 5,   // a copy of an earlier hunk, whose number is `offset`
    kChdHunkParent = 6, // data of the parent file; never readable here
};

struct ChdMapEntry {
    uint8_t kind = kChdHunkUncompressed;
    uint32_t length = 0; // stored bytes
    uint64_t offset = 0; // file offset, or the hunk number of a self reference
    uint16_t crc = 0;    // CRC-16 of the decoded hunk
};

// Bytes of the map's own header, which precedes its bit stream.
constexpr size_t kChdMapHeaderBytes = 16;

// `map` is the map header followed by its bit stream (`size` bytes in all). Fills one entry per
// hunk of `header`; CHDERR_INVALID_DATA when the stream is malformed or its CRC does not match.
ChdError chd_decode_compressed_map(const uint8_t* map, size_t size, const ChdHeader& header,
                                   std::vector<ChdMapEntry>& entries);
