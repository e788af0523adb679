#pragma once
/* The disc reader as plain C functions, for the CD-ROM controller. The handle is a
 * PS1::ISOReader; C code sees it as an opaque type. Track arguments are track numbers. */
#include <stdint.h>

#ifdef __cplusplus
namespace PS1 {
class ISOReader;
}
typedef PS1::ISOReader IsoReaderHandle;
extern "C" {
#else
typedef struct IsoReaderHandle IsoReaderHandle;
#endif

/* A new open reader, or null when the image cannot be opened. */
IsoReaderHandle* iso_open(const char* path);
void iso_close(IsoReaderHandle* reader);
/* 1 with the sector's 2,048 user-data bytes (disc mods applied) in `out`, else 0. */
int iso_read_sector(IsoReaderHandle* reader, uint32_t lba, uint8_t* out, int len);
/* 1 with the whole 2,352-byte sector (disc mods applied) in `out`, else 0. */
int iso_read_raw_sector(IsoReaderHandle* reader, uint32_t lba, uint8_t* out, int len);
uint32_t iso_sector_count(IsoReaderHandle* reader);
/* After a failed read: "hunk <n> is damaged (<reason>)" for a CHD hunk that did not decode, in
 * `out` (always terminated); 0 with an empty text when no hunk is to blame. */
int iso_damaged_hunk(IsoReaderHandle* reader, char* out, int size);
int iso_track_count(IsoReaderHandle* reader);
uint32_t iso_track_start_lba(IsoReaderHandle* reader, int track);
uint32_t iso_track_pregap_lba(IsoReaderHandle* reader, int track);
int iso_track_is_audio(IsoReaderHandle* reader, int track);

/* What rewrites a sector as the reader hands it out (the disc mods): `whole_sector` 0 for the
 * 2,048 user-data bytes, 1 for the whole sector; returns 1 when it changed the sector. Null (the
 * start): sectors are handed out as read. The mod layer installs itself once it may patch. */
typedef int (*IsoSectorPatch)(uint32_t lba, int whole_sector, uint8_t* buf, int size);
void iso_set_sector_patch(IsoSectorPatch patch);

#ifdef __cplusplus
}
#endif
