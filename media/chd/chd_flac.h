#pragma once
// FLAC frames of CD audio as the cdfl codec stores them: 44.1 kHz stereo 16-bit, fixed block
// size, without the stream's own header.
#include <FLAC/stream_decoder.h>

#include <cstddef>
#include <cstdint>

class ChdFlacDecoder {
  public:
    ChdFlacDecoder();
    ~ChdFlacDecoder();
    ChdFlacDecoder(const ChdFlacDecoder&) = delete;
    ChdFlacDecoder& operator=(const ChdFlacDecoder&) = delete;

    // Decodes `frames` stereo sample pairs from `src` into `out` as big-endian 16-bit samples,
    // left before right; `consumed` gets the bytes of `src` the FLAC frames took.
    bool decode(const uint8_t* src, size_t src_len, uint32_t block_size, uint8_t* out,
                uint32_t frames, size_t& consumed);

  private:
    struct Stream;
    FLAC__StreamDecoder* decoder_ = nullptr;
};
