#pragma once
// Decoders of the CD codecs a CHD hunk may be stored with.
#include <cstdint>
#include <memory>

class ChdCodec {
  public:
    virtual ~ChdCodec() = default;
    // Decodes the `src_len` stored bytes of one hunk into exactly `dest_len` bytes.
    virtual bool decompress(const uint8_t* src, uint32_t src_len, uint8_t* dest,
                            uint32_t dest_len) = 0;
};

// True for the codec tags this reader decodes (cdzl, cdlz, cdzs, cdfl).
bool chd_codec_supported(uint32_t tag);

// A decoder for hunks of `hunk_bytes` (a whole number of CD frames); null for an unsupported tag
// or hunk size.
std::unique_ptr<ChdCodec> chd_codec_create(uint32_t tag, uint32_t hunk_bytes);
