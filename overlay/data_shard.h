#pragma once
/* Data shards: whole guest function calls memoised by entry address, argument registers and stack
   pointer. A shard holds the bytes the call read (with their values), the bytes it wrote (final
   values), its result registers and its cycles; a later call with the same key whose read bytes
   still hold those values is replayed instead of run. Shards persist as ".dss" files. */
#include "core/cpu/cpu_state.h"
#include "core/overlay_link.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    DS_FLAT_BYTES = 0x200400, /* RAM, then the 1 KiB scratchpad */
    DS_SCRATCH_BASE = 0x200000,
    DS_HEADER_BYTES = 128,
    DS_RESULT_REGS = 19, /* r1-r15, r24, r25, HI, LO */
    DS_TOUCH_BUDGET = 4194304,
    DS_MAX_LOADED_KEYS = 256,
};
/* Longest call a shard may stand for (about 8 s of guest time): a replay charges its cycles. */
#define DS_MAX_CYCLES (1ull << 28)

typedef struct DsRange {
    uint32_t offset; /* flat offset */
    uint32_t length;
} DsRange;

typedef struct DataShard {
    struct DataShard* next;
    uint32_t entry;
    uint32_t args[4];
    uint32_t sp;
    uint32_t crc; /* of the read bytes */
    uint32_t read_count;
    uint32_t write_count;
    DsRange* ranges; /* read ranges, then write ranges */
    uint8_t* read_bytes;
    uint32_t read_total;
    uint8_t* write_bytes;
    uint32_t write_total;
    uint32_t regs[DS_RESULT_REGS];
    uint64_t cycles;
    uint32_t replays;
} DataShard;

/* The shard directory "<root>/<game>/datashards"; without both nothing touches the disk. */
void ds_init(const char* cache_root, const char* game_id);
void ds_set_enabled(int flag);
int ds_enabled(void);
/* 1 when a shard was replayed (pc is then the return address), 0 when the function must run. */
int psx_datashard_enter(CPUState* cpu, uint32_t entry);
void psx_datashard_ret(CPUState* cpu);

/* Accesses and events reported while a capture records. */
void ds_note_read(uint32_t address, uint32_t length);
void ds_note_write(uint32_t address, uint32_t length);
void ds_note_mmio(void);
void ds_note_dma_write(void);
/* A guest thread switch happens now. */
void ds_note_thread_switch(void);

uint64_t ds_apply(CPUState* cpu, DataShard* shard);
/* Statistics as JSON members without braces; the length written, or -1 when it did not fit. */
int ds_stats_json(char* buffer, int size);
/* Everything forgotten: shards, keys, recording, statistics, directory; switched off. */
void ds_reset(void);

#ifdef __cplusplus
}
#endif
