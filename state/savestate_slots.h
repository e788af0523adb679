#pragma once
/* The twelve savestate slots of a game: where their files live, the thumbnails beside them, and
 * the save and load requests that the interrupt check carries out at a safe point. */
#include "core/cpu/cpu_state.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    SAVESTATE_SLOTS = 12,
    SAVESTATE_THUMB_W = 128,
    SAVESTATE_THUMB_H = 96,
    SAVESTATE_THUMB_MAGIC = 0x48545350u, /* "PSTH" on disk */
    SAVESTATE_THUMB_FILE_BYTES = 12 + 4 * SAVESTATE_THUMB_W * SAVESTATE_THUMB_H,
    SAVESTATE_SLOT_MAX_BYTES = 8 * 1024 * 1024,
    SAVESTATE_PATH_MAX = 512,
};

/* The slot folders' names: the program's own BIOS, and any other. Slots of the program's own
   BIOS lived in "openbios" before: that folder is moved to the new name once (or kept in use
   when it cannot be moved). */
#define SAVESTATE_BUILTIN_BIOS_TOKEN "corvane_bios"
#define SAVESTATE_BUILTIN_BIOS_FORMER_TOKEN "openbios"
#define SAVESTATE_OTHER_BIOS_TOKEN "scph1001"

/* Stores the header values, moves legacy slot files of the root into per-BIOS folders once,
   and makes the slot folder (root/token, or the root alone without a token). */
void savestate_configure(const char* root, uint32_t bios_checksum, uint32_t entry_pc,
                         const char* bios_token, uint32_t openbios_wordsum);
/* Forgets the configuration and every pending request (tests, a new session). */
void savestate_reset(void);
/* Makes every missing folder of a path; errors are ignored. */
void ensure_dir(const char* path);

const char* savestate_dir(void);
const char* savestate_root_dir(void);
const char* savestate_bios_token(void);
uint32_t savestate_openbios_wordsum(void);
void savestate_get_integrity(uint32_t* bios_checksum, uint32_t* entry_pc);
uint32_t savestate_last_save_pc(void);

int savestate_slot_path(int slot, char* buffer, size_t size);
int savestate_thumb_path(int slot, char* buffer, size_t size);
int savestate_slot_exists(int slot);
int savestate_slot_mtime(int slot, int64_t* out_time);
/* A whole slot image of 1 byte to 8 MiB in a new malloc buffer the caller frees. */
int savestate_read_slot(int slot, uint8_t** out_data, size_t* out_size);
int savestate_slot_compatible(int slot, char* reason, size_t reason_size);

/* The displayed picture sampled to 128 x 96 opaque pixels; `disabled_fill` when the display is
   off. */
void savestate_sample_thumb(uint32_t* pixels, uint32_t disabled_fill);
/* A thumbnail file's bytes (SAVESTATE_THUMB_FILE_BYTES) of the picture shown now. */
void savestate_thumb_file_bytes(uint8_t* out);
int savestate_capture_thumb(int slot);
int savestate_read_thumb(int slot, uint32_t* pixels, int width, int height);

int savestate_request_save(int slot);
int savestate_request_load(int slot);
int savestate_request_save_protocol(int slot);
int savestate_request_load_protocol(int slot);
int savestate_request_load_blob_protocol(const uint8_t* data, size_t size);
int savestate_pending(void);
/* Reports the saves the writer thread has finished (at every poll while one is in flight); the
   second waits for all of them first. */
void savestate_finish_saves(void);
void savestate_wait_saves(void);
void savestate_status_json(char* buffer, size_t size);
int savestate_take_load_completed(void);
int savestate_take_load_failed(void);
int savestate_take_save_failed(void);
/* Why the last save or load that failed did ("the slot is empty", "No space left on device"), as
   its log line ends; for the player's notice. */
const char* savestate_last_failure(void);

/* The safe-resume rule (saves pick by it, loads refuse by it before applying anything): null
   when `pc` is safe, else why not; and the first safe candidate (hint, CPU pc, the interrupt
   check's latches, register 31), 0 when none is safe. */
const char* savestate_resume_pc_refusal(uint32_t pc);
int savestate_pc_is_safe(uint32_t pc);
uint32_t savestate_choose_resume_pc(const CPUState* cpu, uint32_t hint);
/* The machine's clocks, interrupts and disc brought in line with a restored state, then the
   frontend told; shared by slot and rewind loads. */
void savestate_resync_after_load(CPUState* cpu);

#ifdef __cplusplus
}
#endif
