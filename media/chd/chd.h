#pragma once
/* Reader of compressed CD images in the CHD container, version 5: header, metadata chain, hunk
 * map (compressed or not) and the CD codecs cdzl, cdlz, cdzs and cdfl. Files that need a parent,
 * other versions and other codecs are refused. chd_read and chd_get_metadata use one file from
 * one thread at a time; other threads may decode hunks of it at the same time through decoders of
 * their own (chd_decoder_create, chd_read_with). */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum ChdError {
    CHDERR_NONE = 0,
    CHDERR_OUT_OF_MEMORY = 2,
    CHDERR_INVALID_FILE = 3,
    CHDERR_INVALID_PARAMETER = 4,
    CHDERR_INVALID_DATA = 5,
    CHDERR_FILE_NOT_FOUND = 6,
    CHDERR_REQUIRES_PARENT = 7,
    CHDERR_READ_ERROR = 9,
    CHDERR_CODEC_ERROR = 11,
    CHDERR_HUNK_OUT_OF_RANGE = 13,
    CHDERR_DECOMPRESSION_ERROR = 14,
    CHDERR_NOT_SUPPORTED = 18,
    CHDERR_METADATA_NOT_FOUND = 19,
    CHDERR_UNSUPPORTED_VERSION = 21,
    CHDERR_UNSUPPORTED_FORMAT = 27
} ChdError;

/* The only open mode: files are never written. */
#define CHD_OPEN_READ 1

/* Four characters as a big-endian number, the form of codec and metadata tags. */
#define CHD_MAKE_TAG(a, b, c, d)                                                                   \
    (((uint32_t)(uint8_t)(a) << 24) | ((uint32_t)(uint8_t)(b) << 16) |                             \
     ((uint32_t)(uint8_t)(c) << 8) | (uint32_t)(uint8_t)(d))

#define CHD_METADATA_TAG_CDROM_TRACK CHD_MAKE_TAG('C', 'H', 'T', 'R')
#define CHD_METADATA_TAG_CDROM_TRACK2 CHD_MAKE_TAG('C', 'H', 'T', '2')
#define CHD_CODEC_CD_ZLIB CHD_MAKE_TAG('c', 'd', 'z', 'l')
#define CHD_CODEC_CD_LZMA CHD_MAKE_TAG('c', 'd', 'l', 'z')
#define CHD_CODEC_CD_ZSTD CHD_MAKE_TAG('c', 'd', 'z', 's')
#define CHD_CODEC_CD_FLAC CHD_MAKE_TAG('c', 'd', 'f', 'l')

/* Bytes of one CD frame in a hunk: the 2,352-byte sector, then 96 bytes of subchannel data. */
#define CHD_CD_FRAME_BYTES 2448
#define CHD_CD_SECTOR_BYTES 2352
#define CHD_CD_SUBCODE_BYTES 96

/* Largest hunk accepted; checked before anything is sized from the header. */
#define CHD_MAX_HUNK_BYTES (1u << 20)

typedef struct ChdHeader {
    uint32_t length;         /* header bytes (124) */
    uint32_t version;        /* 5 */
    uint32_t compression[4]; /* codec tags, 0 for unused slots; all 0 for an uncompressed file */
    uint64_t logical_bytes;  /* bytes of data the hunks hold together */
    uint64_t map_offset;
    uint64_t meta_offset;
    uint32_t hunk_bytes;
    uint32_t unit_bytes;
    uint32_t hunk_count;
    uint8_t sha1[20];
    uint8_t raw_sha1[20];
    uint8_t parent_sha1[20]; /* all zero: the file stands alone */
} ChdHeader;

typedef struct ChdFile ChdFile;

/* Opens `path` for reading (`mode` CHD_OPEN_READ, `parent` null) into `*out`. */
ChdError chd_open(const char* path, int mode, ChdFile* parent, ChdFile** out);
/* Null is ignored. */
void chd_close(ChdFile* chd);
/* The file's header, or null for a null file. */
const ChdHeader* chd_get_header(const ChdFile* chd);
/* Decodes hunk `hunk` into `buffer` (header hunk_bytes long) and checks its CRC. A failed hunk
 * leaves the file usable for every other hunk. */
ChdError chd_read(ChdFile* chd, uint32_t hunk, void* buffer);
/* A set of hunk decoders of one's own for `chd`, so that another thread can decode its hunks
 * while the file is in use elsewhere; null when out of memory. Freed before the file is closed. */
typedef struct ChdDecoder ChdDecoder;
ChdDecoder* chd_decoder_create(const ChdFile* chd);
/* Null is ignored. */
void chd_decoder_free(ChdDecoder* decoder);
/* As chd_read, with `decoder` in place of the file's own decoders. */
ChdError chd_read_with(const ChdFile* chd, ChdDecoder* decoder, uint32_t hunk, void* buffer);
/* Copies at most `output_len` bytes of the `index`-th metadata entry with tag `tag` (0 matches
 * every tag) into `output`; `result_len` gets the entry's full length, `result_tag` and
 * `result_flags` its tag and flags (each may be null). CHDERR_METADATA_NOT_FOUND when there is no
 * such entry. */
ChdError chd_get_metadata(ChdFile* chd, uint32_t tag, uint32_t index, void* output,
                          uint32_t output_len, uint32_t* result_len, uint32_t* result_tag,
                          uint8_t* result_flags);
/* A short English text for an error code. */
const char* chd_error_string(ChdError error);

#ifdef __cplusplus
}
#endif
