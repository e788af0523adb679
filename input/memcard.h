#pragma once
/* The two memory cards: 128 KiB images in memory, each bound to a raw image file on disk. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    MEMCARD_FRAME_SIZE = 128,
    MEMCARD_FRAMES = 1024,
    MEMCARD_SIZE = 131072,
    MEMCARD_PATH_MAX = 512, /* path buffer, terminator included */
    MEMCARD_DIR_FRAMES = 15,
};

typedef struct MemcardSlotPath {
    const char* path; /* null or empty: "<dir>/card<n>.mcd" */
    int32_t enabled;  /* 0: the slot has no card */
} MemcardSlotPath;

typedef struct MemcardSlotPaths {
    MemcardSlotPath slot[2];
} MemcardSlotPaths;

typedef struct MemcardSummary {
    int32_t exists;
    int32_t valid;
    int32_t used_count;
    int32_t dir_frames;
    uint8_t in_use[MEMCARD_DIR_FRAMES];
    int64_t mtime;
    int64_t bytes_read;
} MemcardSummary;

/* Opens or creates both card files. A missing file is created blank; a file that exists but
   cannot be read, or is not exactly one card long, leaves its slot absent and the file untouched.
   Each card's folder is locked for this process; a card whose folder another instance holds
   works from memory and its file is never written. */
void memcard_init_slots(const char* dir, const MemcardSlotPaths* paths);
/* Why the last init left a slot's card out (as told on standard error, after "memory card N: ");
   empty when the slot has its card or was not asked for. */
const char* memcard_left_out_reason(uint32_t slot);
/* Why a slot's card works from memory only (another instance holds its folder; as told on
   standard error, after "memory card N: "); empty when its saves reach its file. */
const char* memcard_kept_in_memory_reason(uint32_t slot);
/* Counts every change of a slot's image: a save the game makes moves it on. */
uint64_t memcard_change_count(uint32_t slot);
void memcard_init(const char* dir);
void memcard_ensure_dir(const char* dir);
void memcard_format(uint8_t* image);
int memcard_format_file(const char* path);
int32_t memcard_is_present(uint32_t slot);
int memcard_read_sector(uint32_t slot, uint32_t frame, uint8_t* out);
int memcard_write_sector(uint32_t slot, uint32_t frame, const uint8_t* in);
/* Rewrites a dirty slot's file (unique temporary file, then rename; a symbolic link is written
   through to its target). 0 when nothing was left to write, -1 when the rewrite failed or another
   instance holds the card's folder (the slot stays dirty and is tried again next time). The
   first failure is told on standard error, the next only after a write succeeded. Any thread. */
int memcard_flush(uint32_t slot);
/* Both slots, now, on the calling thread: at exit and before a state file is saved. */
void memcard_flush_all(void);
/* At a clean exit: both slots flushed, then the folders' locks given up (their files removed). */
void memcard_close_all(void);
/* Hands a dirty slot to the card writer thread, which rewrites its file like memcard_flush, so
   a frame write never waits for the disk (emulation thread). */
void memcard_flush_later(uint32_t slot);
/* Slots whose latest changes are not in their files (bit 0: slot 1, bit 1: slot 2). */
uint32_t memcard_unsaved_slots(void);
/* Slots whose saves are not reaching their files: the last write failed, or another instance
   holds the folder and the guest has saved (same bits). */
uint32_t memcard_failing_slots(void);
int memcard_summary_path(const char* path, MemcardSummary* out);
int memcard_debug_info(uint32_t slot, const char** path, uint8_t magic[2], int32_t* present,
                       int32_t* dirty);
uint32_t memcard_debug_read_buffer(uint32_t slot, uint32_t offset, uint32_t len, uint8_t* dst);
int memcard_export_raw(uint32_t slot, uint8_t* dst);
/* -1 also when the file could not be rewritten (the image is kept, dirty). */
int memcard_import_raw(uint32_t slot, const uint8_t* src);
/* -1 for a null or empty folder, a path too long, a folder already holding a different card
   file (nothing is then changed), or a failed write. */
int memcard_rebind_dir(const char* dir);
/* -1 when a path is too long (nothing is then changed). */
int memcard_rebind_paths(const char* path1, const char* path2);
int memcard_reload_bound(void);

#ifdef __cplusplus
}
#endif
