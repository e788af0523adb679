#pragma once
/* The savestate image: a 36-byte header of nine little-endian words, then one tagged section per
   piece of machine state, each raw or zlib-compressed. One writer serves slot files, in-memory
   snapshots and the one-shot boot capture; one reader restores them all. */
#include "core/cpu/cpu_state.h"

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    BOOT_STATE_MAGIC = 0x50535842u, /* "BXSP" on disk */
    BOOT_STATE_VERSION = 5,
    BOOT_STATE_CODEGEN_HASH = 0x02D0CDCCu,
    BOOT_STATE_ABI_TAG = 21,
    BOOT_STATE_CODEGEN_VERSION = 10,
    BOOT_STATE_SECTION_COUNT = 18,
    /* In-memory images: the same sections without the whole-image check. */
    BOOT_STATE_SECTION_COUNT_UNCHECKED = 17,
    BOOT_STATE_HEADER_BYTES = 36,
    BOOT_STATE_SECTION_HEAD_BYTES = 16,
    BOOT_STATE_MAX_BYTES = 64 * 1024 * 1024,
    BOOT_STATE_COMPRESS_MIN = 256,
    /* A section head's encoding word: the low half says how the payload is stored (0 raw,
       1 compressed), the high half is the layout version of the section's own field walk. Every
       layout before sections had versions of their own is version 0, so older images carry
       theirs already. */
    BOOT_STATE_ENCODING_MASK = 0xFFFF,
    BOOT_STATE_SECTION_VERSION_SHIFT = 16,
};

enum BootStateSectionId {
    BOOT_STATE_SEC_CPU = 1,
    BOOT_STATE_SEC_RAM = 2,
    BOOT_STATE_SEC_SCRATCHPAD = 3,
    BOOT_STATE_SEC_INTERRUPTS = 4,
    BOOT_STATE_SEC_TIMERS = 5,
    BOOT_STATE_SEC_CYCLES = 6,
    BOOT_STATE_SEC_GPU = 7,
    BOOT_STATE_SEC_VRAM = 8,
    BOOT_STATE_SEC_SPU = 9,
    BOOT_STATE_SEC_SPU_RAM = 10,
    BOOT_STATE_SEC_CDROM = 11,
    BOOT_STATE_SEC_DMA = 12,
    BOOT_STATE_SEC_SIO = 13,
    BOOT_STATE_SEC_DIRTY_RAM = 14,
    BOOT_STATE_SEC_MDEC = 15,
    BOOT_STATE_SEC_ICACHE = 16,
    /* The whole-image check, always the last section: a CRC-32 (zlib's) of the header's first
       32 bytes and of every section before it. Files carry it; in-memory images do not. */
    BOOT_STATE_SEC_CHECK = 17,
    /* The clock's event queue by name. Images written before it carry none: the queue is then
       rebuilt from the loaded devices by the first catch-up. */
    BOOT_STATE_SEC_EVENTS = 18,
};

/* The layout version this build writes for a section id (0 for an id it does not know). */
uint32_t boot_state_section_version(uint32_t id);
/* The section table as text for tools that read images: one line per section in file order,
   "id name most required first_version version" (most: the largest payload a load accepts).
   Returns the length the whole text needs; writes the whole lines that fit, terminated. */
size_t boot_state_section_table_text(char* out, size_t size);

/* The destination of one save: a C stream, or (file null) a growable heap buffer that the sink
   owns until handed to the caller. `raw` is one of BOOT_STATE_SINK_*: raw sinks compress nothing
   and take VRAM from the mirror; copy sinks compress nothing either, for
   boot_state_compress_image to turn into the compressed image later, off the caller's thread. */
enum { BOOT_STATE_SINK_COMPRESSED = 0, BOOT_STATE_SINK_RAW = 1, BOOT_STATE_SINK_COPY = 2 };
typedef struct BootStateSink {
    FILE* file;
    uint8_t* data;
    size_t size;
    size_t capacity;
    int raw;
    uint32_t check; /* the running whole-image check of a compressed sink */
} BootStateSink;

/* A complete image into the sink; 1 on success, 0 at the first failure. */
int boot_state_save_to(BootStateSink* sink, const CPUState* cpu, uint32_t bios_checksum,
                       uint32_t entry_pc);
/* A compressed image written to a unique temporary beside the path and renamed over it; on
   failure the older file at the path stays as it was. */
int boot_state_save(const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc,
                    const char* path);
/* A compressed (raw: uncompressed) image in a new malloc buffer the caller frees; the outputs are
   zeroed first and stay zero on failure. */
int boot_state_save_buffer(const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc,
                           uint8_t** out_data, size_t* out_size);
int boot_state_save_buffer_raw(const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc,
                               uint8_t** out_data, size_t* out_size);
/* The raw image written into *data, a malloc buffer of `capacity` bytes (null: a new one), grown
   with realloc when the image does not fit: a caller that hands back the buffer of an older image
   writes into memory already mapped instead of faulting in fresh pages. On success *data is the
   buffer (it may have moved) and *out_size the image's size; on failure the buffer is freed,
   *data is null and *out_size 0. */
int boot_state_save_buffer_raw_into(const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc,
                                    uint8_t** data, size_t capacity, size_t* out_size);
/* The machine copied as a copy sink takes it (uncompressed, whole VRAM), and that copy made into
   the very image boot_state_save_buffer would have written: its large sections compressed. Both
   give a new malloc buffer the caller frees; the outputs are zeroed first and stay zero on
   failure. The second touches nothing of the machine, so any thread may run it. */
int boot_state_save_buffer_copy(const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc,
                                uint8_t** out_data, size_t* out_size);
int boot_state_compress_image(const uint8_t* copy, size_t size, uint8_t** out_data,
                              size_t* out_size);
/* Hands back a copy's buffer once it was compressed: it is kept (one at most) for the next copy,
   whose pages are then already mapped instead of faulting in on the caller's thread. */
void boot_state_copy_release(uint8_t* copy);

/* Header validation: 1 when acceptable; otherwise the comma-separated reasons go to `reason`
   (emptied first) when it is given. */
int boot_state_check_buffer(const uint8_t* image, size_t size, uint32_t expected_bios_checksum,
                            uint32_t expected_entry_pc, char* reason, size_t reason_size);
/* Restores an image into the machine and `cpu`. Every section is read, size-checked and
   inflated, and the resume address checked, before anything changes; a device that refuses its
   blob rolls the devices already restored back. 0 leaves the machine and `cpu` as they were and
   boot_state_last_error() says why. */
int boot_state_load_buffer(const uint8_t* image, size_t size, uint32_t expected_bios_checksum,
                           uint32_t expected_entry_pc, CPUState* cpu);
int boot_state_load(const char* path, uint32_t expected_bios_checksum, uint32_t expected_entry_pc,
                    CPUState* cpu);
/* Why the last load failed ("" after a success). */
const char* boot_state_last_error(void);
/* 1 when the last successful load verified the image's whole-image check, 0 when the image
   carried none (in-memory images, and files written before the check existed). */
int boot_state_last_load_checked(void);

/* Monotonic milliseconds, the clock of every timing of the savestates. */
double boot_state_mono_ms(void);

/* The one-shot capture: armed with a path (at most 511 characters kept) and header values,
   written once when the game's code starts, then disarmed whether or not it worked. */
void boot_state_set_capture(const char* path, uint32_t bios_checksum, uint32_t entry_pc);
void boot_state_trigger_capture(CPUState* cpu);

/* The VRAM mirror of raw saves: rows copied by its last refresh (512 for whole) and whether that
   refresh copied only dirty rows; the reset makes the next raw save copy VRAM whole. */
int boot_state_last_vram_dirty_rows(void);
int boot_state_last_vram_incremental(void);
void boot_state_vram_mirror_reset(void);

#ifdef __cplusplus
}
#endif
