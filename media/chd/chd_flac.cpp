/*
 * Decodes headerless FLAC frames with libFLAC, which expects a complete stream.
 * ChdFlacDecoder::decode() builds a stream header, and the read callback serves it ahead of the
 * stored bytes as if both were one file. The write callback turns the decoded samples into
 * big-endian bytes and counts them until the wanted number is reached. All callbacks share one
 * Stream object that lives for a single decode() call, while the libFLAC decoder is reused between
 * calls. The final stream position tells the caller where the FLAC data ended.
 */
#include "media/chd/chd_flac.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstring>

namespace {

// These values go into the synthetic header; channels and sample width are also checked against
// each decoded frame.
constexpr uint32_t kSampleRate = 44100;
constexpr uint32_t kChannels = 2;
constexpr uint32_t kBitsPerSample = 16;
// "fLaC", the last-block STREAMINFO header and its 34 bytes.
constexpr size_t kHeaderBytes = 4 + 4 + 34;

// The stream header the stored frames lack: block size and format are fixed by the codec, sizes
// and checksum left unknown.
void build_header(uint8_t* h, uint32_t block_size) {
    // Zero is how STREAMINFO marks frame sizes, total samples and MD5 as unknown, so those fields
    // need no further writes.
    std::memset(h, 0, kHeaderBytes);
    std::memcpy(h, "fLaC", 4);
    h[4] = 0x80; // last metadata block, type STREAMINFO
    h[7] = 34;
    // Equal minimum and maximum declare a fixed block size. 2,048 is 0x0800, giving the bytes 08
    // 00 twice.
    h[8] = h[10] = static_cast<uint8_t>(block_size >> 8); // minimum and maximum block size
    h[9] = h[11] = static_cast<uint8_t>(block_size);
    // 20 bits of sample rate, 3 of channels - 1, 5 of bits per sample - 1, 36 of total samples.
    h[18] = static_cast<uint8_t>(kSampleRate >> 12);
    // 44,100 is 0xAC44, so the four bytes from h[18] become 0A C4 42 F0: the rate's last digit 4
    // shares its byte with the channel field, and 15 for 16 bits fills the top of h[21].
    h[19] = static_cast<uint8_t>(kSampleRate >> 4);
    h[20] = static_cast<uint8_t>((kSampleRate & 0xF) << 4 | (kChannels - 1) << 1 |
                                 (kBitsPerSample - 1) >> 4);
    h[21] = static_cast<uint8_t>(((kBitsPerSample - 1) & 0xF) << 4);
}

} // namespace

// What the callbacks see: the synthetic header followed by the stored bytes, and where the
// samples go.
struct ChdFlacDecoder::Stream {
    uint8_t header[kHeaderBytes];
    const uint8_t* data = nullptr;
    size_t data_len = 0;
    size_t position = 0; // in header + data
    uint8_t* out = nullptr;
    uint32_t frames_wanted = 0;
    uint32_t frames_done = 0;
    bool failed = false;

    // Input callback. `*bytes` holds the buffer's capacity on entry and the number of bytes
    // supplied on return.
    static FLAC__StreamDecoderReadStatus read(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                              size_t* bytes, void* client) {
        auto* s = static_cast<Stream*>(client);
        size_t given = 0;
        // Runs at most twice, once for each source. For a request of 8,192 with 5,000 stored
        // bytes, the first call copies 42 and then 5,000.
        while (given < *bytes && s->position < kHeaderBytes + s->data_len) {
            const uint8_t* src;
            size_t left;
            if (s->position < kHeaderBytes) {
                src = s->header + s->position;
                left = kHeaderBytes - s->position;
            } else {
                src = s->data + (s->position - kHeaderBytes);
                left = kHeaderBytes + s->data_len - s->position;
            }
            const size_t n = std::min(left, *bytes - given);
            std::memcpy(buffer + given, src, n);
            given += n;
            s->position += n;
        }
        *bytes = given;
        return given ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE
                     : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }

    // libFLAC needs this callback to work out the decode position: it subtracts the input it has
    // buffered but not yet used.
    static FLAC__StreamDecoderTellStatus tell(const FLAC__StreamDecoder*, FLAC__uint64* offset,
                                              void* client) {
        *offset = static_cast<Stream*>(client)->position;
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__StreamDecoderWriteStatus write(const FLAC__StreamDecoder*,
                                                const FLAC__Frame* frame,
                                                const FLAC__int32* const channels[], void* client) {
        auto* s = static_cast<Stream*>(client);
        // A frame carries its own format, which may differ from the header's. The code below reads
        // two channels and writes 16 bits, so other formats abort the decode.
        if (frame->header.channels != kChannels ||
            frame->header.bits_per_sample != kBitsPerSample) {
            s->failed = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        // Limits the last block to the room left in `out`: with 3,000 pairs wanted and 2,048 done,
        // 952 are written. This also keeps frames_done from passing frames_wanted.
        const uint32_t n = std::min(frame->header.blocksize, s->frames_wanted - s->frames_done);
        uint8_t* out = s->out + static_cast<size_t>(s->frames_done) * 4;
        for (uint32_t i = 0; i < n; ++i, out += 4) {
            // The conversion keeps the low 16 bits in two's complement, so -2 becomes 0xFFFE and
            // is stored as FF FE.
            const auto left = static_cast<uint16_t>(channels[0][i]);
            const auto right = static_cast<uint16_t>(channels[1][i]);
            out[0] = static_cast<uint8_t>(left >> 8);
            out[1] = static_cast<uint8_t>(left);
            out[2] = static_cast<uint8_t>(right >> 8);
            out[3] = static_cast<uint8_t>(right);
        }
        s->frames_done += n;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    // libFLAC may resynchronise and carry on after an error, so the flag is what makes decode()
    // give up.
    static void error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client) {
        static_cast<Stream*>(client)->failed = true;
    }
};

ChdFlacDecoder::ChdFlacDecoder() : decoder_(FLAC__stream_decoder_new()) {}

ChdFlacDecoder::~ChdFlacDecoder() {
    if (decoder_) FLAC__stream_decoder_delete(decoder_);
}

bool ChdFlacDecoder::decode(const uint8_t* src, size_t src_len, uint32_t block_size, uint8_t* out,
                            uint32_t frames, size_t& consumed) {
    // STREAMINFO stores block sizes in 16 bits, hence the upper limit.
    if (!decoder_ || block_size == 0 || block_size > 65535) return false;
    Stream s;
    build_header(s.header, block_size);
    s.data = src;
    s.data_len = src_len;
    s.out = out;
    s.frames_wanted = frames;
    if (FLAC__stream_decoder_init_stream(decoder_, Stream::read, nullptr, Stream::tell, nullptr,
                                         nullptr, Stream::write, nullptr, Stream::error,
                                         &s) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return false;
    bool ok = true;
    // Each step handles one metadata block or one frame, so the pass that consumes the synthetic
    // header produces no samples.
    while (ok && s.frames_done < frames) {
        if (!FLAC__stream_decoder_process_single(decoder_) || s.failed) {
            ok = false;
            break;
        }
        // The input can end before enough samples were written; that counts as failure, not as a
        // short result.
        const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(decoder_);
        if (state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED)
            ok = s.frames_done >= frames;
    }
    FLAC__uint64 position = 0;
    // The position must be read before finish() resets the decoder. It includes the 42 synthetic
    // bytes: position 5,042 means 5,000 bytes of `src` were used, which is where CdFlacCodec looks
    // for the subchannel data.
    if (ok && (!FLAC__stream_decoder_get_decode_position(decoder_, &position) ||
               position < kHeaderBytes || position > kHeaderBytes + src_len))
        ok = false;
    // Returns the decoder to its uninitialised state so the next call can initialise it again, and
    // ends its use of the local Stream.
    FLAC__stream_decoder_finish(decoder_);
    consumed = ok ? static_cast<size_t>(position - kHeaderBytes) : 0;
    return ok;
}
