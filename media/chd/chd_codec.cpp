#include "media/chd/chd_codec.h"

#include "media/chd/cd_ecc.h"
#include "media/chd/chd.h"
#include "media/chd/chd_flac.h"

#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Raw deflate streams, without the zlib wrapper.
class Inflater {
  public:
    explicit Inflater(uint32_t) { ok_ = inflateInit2(&z_, -MAX_WBITS) == Z_OK; }
    ~Inflater() {
        if (ok_) inflateEnd(&z_);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    bool decode(const uint8_t* src, uint32_t src_len, uint8_t* dest, uint32_t dest_len) {
        if (!ok_ || inflateReset(&z_) != Z_OK) return false;
        z_.next_in = const_cast<Bytef*>(src);
        z_.avail_in = src_len;
        z_.next_out = dest;
        z_.avail_out = dest_len;
        return inflate(&z_, Z_FINISH) == Z_STREAM_END && z_.avail_out == 0;
    }

  private:
    z_stream z_{};
    bool ok_ = false;
};

// Raw LZMA without an end marker. The stream carries no properties: they are those of the
// compressor's fixed settings (lc 3, lp 0, pb 2) with a dictionary at least one hunk long.
class LzmaDecoder {
  public:
    explicit LzmaDecoder(uint32_t hunk_bytes) {
        lzma_lzma_preset(&options_, 9);
        options_.lc = 3;
        options_.lp = 0;
        options_.pb = 2;
        options_.dict_size = std::max<uint32_t>(hunk_bytes, LZMA_DICT_SIZE_MIN);
        filters_[0] = {LZMA_FILTER_LZMA1, &options_};
        filters_[1] = {LZMA_VLI_UNKNOWN, nullptr};
    }
    ~LzmaDecoder() { lzma_end(&stream_); }
    LzmaDecoder(const LzmaDecoder&) = delete;
    LzmaDecoder& operator=(const LzmaDecoder&) = delete;

    bool decode(const uint8_t* src, uint32_t src_len, uint8_t* dest, uint32_t dest_len) {
        if (lzma_raw_decoder(&stream_, filters_) != LZMA_OK) return false;
        stream_.next_in = src;
        stream_.avail_in = src_len;
        stream_.next_out = dest;
        stream_.avail_out = dest_len;
        // Run until the hunk is full: with no end marker the decoder cannot tell where the
        // stream stops, and asking it to finish would report the missing marker.
        while (stream_.avail_out > 0) {
            const size_t before = stream_.avail_in + stream_.avail_out;
            const lzma_ret rc = lzma_code(&stream_, LZMA_RUN);
            if (rc == LZMA_STREAM_END) break;
            if (rc != LZMA_OK || stream_.avail_in + stream_.avail_out == before) return false;
        }
        return stream_.avail_out == 0;
    }

  private:
    lzma_stream stream_ = LZMA_STREAM_INIT;
    lzma_options_lzma options_{};
    lzma_filter filters_[2]{};
};

class ZstdDecoder {
  public:
    explicit ZstdDecoder(uint32_t) : ctx_(ZSTD_createDCtx()) {}
    ~ZstdDecoder() { ZSTD_freeDCtx(ctx_); }
    ZstdDecoder(const ZstdDecoder&) = delete;
    ZstdDecoder& operator=(const ZstdDecoder&) = delete;

    bool decode(const uint8_t* src, uint32_t src_len, uint8_t* dest, uint32_t dest_len) {
        if (!ctx_) return false;
        const size_t n = ZSTD_decompressDCtx(ctx_, dest, dest_len, src, src_len);
        return !ZSTD_isError(n) && n == dest_len;
    }

  private:
    ZSTD_DCtx* ctx_;
};

// The codecs store all sectors of a hunk, then all subchannel data; a hunk holds each frame's
// sector followed by its subchannel data.
void interleave_frames(const uint8_t* sectors, const uint8_t* subcode, uint32_t frames,
                       uint8_t* dest) {
    for (uint32_t f = 0; f < frames; ++f) {
        uint8_t* frame = dest + static_cast<size_t>(f) * CHD_CD_FRAME_BYTES;
        std::memcpy(frame, sectors + static_cast<size_t>(f) * CHD_CD_SECTOR_BYTES,
                    CHD_CD_SECTOR_BYTES);
        std::memcpy(frame + CHD_CD_SECTOR_BYTES,
                    subcode + static_cast<size_t>(f) * CHD_CD_SUBCODE_BYTES, CHD_CD_SUBCODE_BYTES);
    }
}

// The layout shared by cdzl, cdlz and cdzs: a bit per frame telling whether its sync header and
// ECC were dropped (to be regenerated), the length of the sector stream (2 bytes, or 3 for
// hunks of 64 KiB or more), the sectors of all frames, then the subchannel data of all frames,
// each stream compressed on its own.
template <class SectorDecoder, class SubcodeDecoder> class CdCodec final : public ChdCodec {
  public:
    explicit CdCodec(uint32_t hunk_bytes)
        : sectors_(hunk_bytes), subcode_(hunk_bytes), buffer_(hunk_bytes) {}

    bool decompress(const uint8_t* src, uint32_t src_len, uint8_t* dest,
                    uint32_t dest_len) override {
        if (dest_len != buffer_.size()) return false;
        const uint32_t frames = dest_len / CHD_CD_FRAME_BYTES;
        const uint32_t ecc_bytes = (frames + 7) / 8;
        const uint32_t length_bytes = dest_len < 65536 ? 2 : 3;
        const uint32_t header_bytes = ecc_bytes + length_bytes;
        if (src_len < header_bytes) return false;
        uint32_t sector_len = 0;
        for (uint32_t i = 0; i < length_bytes; ++i)
            sector_len = sector_len << 8 | src[ecc_bytes + i];
        if (sector_len > src_len - header_bytes) return false;

        uint8_t* sectors = buffer_.data();
        uint8_t* subcode = sectors + static_cast<size_t>(frames) * CHD_CD_SECTOR_BYTES;
        if (!sectors_.decode(src + header_bytes, sector_len, sectors,
                             frames * CHD_CD_SECTOR_BYTES) ||
            !subcode_.decode(src + header_bytes + sector_len, src_len - header_bytes - sector_len,
                             subcode, frames * CHD_CD_SUBCODE_BYTES))
            return false;

        interleave_frames(sectors, subcode, frames, dest);
        for (uint32_t f = 0; f < frames; ++f) {
            if (src[f / 8] & (1u << (f % 8))) {
                uint8_t* frame = dest + static_cast<size_t>(f) * CHD_CD_FRAME_BYTES;
                std::memcpy(frame, kCdSyncHeader, sizeof(kCdSyncHeader));
                cd_ecc_generate(frame);
            }
        }
        return true;
    }

  private:
    SectorDecoder sectors_;
    SubcodeDecoder subcode_;
    std::vector<uint8_t> buffer_;
};

// Samples per FLAC block: a quarter of the hunk's sample bytes, halved until at most 2,048.
uint32_t flac_block_size(uint32_t sector_bytes) {
    uint32_t block = sector_bytes / 4;
    while (block > 2048)
        block /= 2;
    return block;
}

// cdfl: the sectors of all frames as one FLAC stream of big-endian stereo samples, followed
// by the subchannel data deflated. Audio tracks only, so there is no ECC bitmap.
class CdFlacCodec final : public ChdCodec {
  public:
    explicit CdFlacCodec(uint32_t hunk_bytes) : subcode_(hunk_bytes), buffer_(hunk_bytes) {}

    bool decompress(const uint8_t* src, uint32_t src_len, uint8_t* dest,
                    uint32_t dest_len) override {
        if (dest_len != buffer_.size()) return false;
        const uint32_t frames = dest_len / CHD_CD_FRAME_BYTES;
        const uint32_t sector_bytes = frames * CHD_CD_SECTOR_BYTES;
        uint8_t* sectors = buffer_.data();
        uint8_t* subcode = sectors + sector_bytes;
        size_t used = 0;
        if (!flac_.decode(src, src_len, flac_block_size(sector_bytes), sectors, sector_bytes / 4,
                          used) ||
            !subcode_.decode(src + used, static_cast<uint32_t>(src_len - used), subcode,
                             frames * CHD_CD_SUBCODE_BYTES))
            return false;
        interleave_frames(sectors, subcode, frames, dest);
        return true;
    }

  private:
    ChdFlacDecoder flac_;
    Inflater subcode_;
    std::vector<uint8_t> buffer_;
};

} // namespace

bool chd_codec_supported(uint32_t tag) {
    return tag == CHD_CODEC_CD_ZLIB || tag == CHD_CODEC_CD_LZMA || tag == CHD_CODEC_CD_ZSTD ||
           tag == CHD_CODEC_CD_FLAC;
}

std::unique_ptr<ChdCodec> chd_codec_create(uint32_t tag, uint32_t hunk_bytes) {
    if (hunk_bytes == 0 || hunk_bytes % CHD_CD_FRAME_BYTES != 0 || hunk_bytes > CHD_MAX_HUNK_BYTES)
        return nullptr;
    switch (tag) {
    case CHD_CODEC_CD_ZLIB:
        return std::make_unique<CdCodec<Inflater, Inflater>>(hunk_bytes);
    case CHD_CODEC_CD_LZMA:
        return std::make_unique<CdCodec<LzmaDecoder, Inflater>>(hunk_bytes);
    case CHD_CODEC_CD_ZSTD:
        return std::make_unique<CdCodec<ZstdDecoder, ZstdDecoder>>(hunk_bytes);
    case CHD_CODEC_CD_FLAC:
        return std::make_unique<CdFlacCodec>(hunk_bytes);
    default:
        return nullptr;
    }
}
