#pragma once
/* Guest memory: the fixed arrays behind the guest's address space, the decode of a 32-bit guest
   address into them (or into the I/O space), and the six load/store functions every guest access
   goes through. */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    PSX_RAM_SIZE = 0x200000,
    PSX_RAM_MASK = 0x1FFFFF,
    PSX_SCRATCHPAD_SIZE = 0x400,
    PSX_BIOS_SIZE = 0x80000,
    PSX_MOD_REGION_SIZE = 0x100000,
    PSX_MOD_MEMORY_BASE = 0x9F000000u,  /* guest address of mod_memory */
    PSX_MOD_GPU_DMA_BASE = 0x80F00000u, /* guest address of mod_gpu_dma_memory */
    PSX_CACHE_CTRL_ADDR = 0xFFFE0130u,
    PSX_SR_ISOLATE_CACHE = 1u << 16,
};

/* Read inline by generated code. */
extern uint8_t ram[PSX_RAM_SIZE];
extern uint32_t* sr_ptr;
extern uint64_t g_guest_store_count;
extern uint32_t g_debug_last_store_pc; /* guest address of the last store instruction */

/* The rest of the address space's storage and the memory control state. */
typedef struct MemoryState {
    uint8_t scratchpad[PSX_SCRATCHPAD_SIZE];
    uint8_t bios_rom[PSX_BIOS_SIZE];
    uint8_t mod_memory[PSX_MOD_REGION_SIZE];
    uint8_t mod_gpu_dma_memory[PSX_MOD_REGION_SIZE];
    uint32_t mod_memory_used;
    uint32_t mod_gpu_dma_memory_used;
    uint32_t cache_ctrl;
    uint8_t ls_op_active; /* a lockstep-recorded access is in flight: its nested accesses are not */
} MemoryState;
MemoryState* psx_memory(void);

/* Accesses the bus dropped, for the debug server. */
typedef struct BusStats {
    uint64_t kseg2_ignored_reads;
    uint64_t kseg2_ignored_writes;
} BusStats;
BusStats* psx_bus_stats(void);

/* Access functions installed in the CPU record. Callers pass addresses aligned to the width. */
uint32_t psx_read_word(uint32_t address);
uint32_t psx_read_half(uint32_t address);
uint32_t psx_read_byte(uint32_t address);
void psx_write_word(uint32_t address, uint32_t value);
void psx_write_half(uint32_t address, uint32_t value);
void psx_write_byte(uint32_t address, uint32_t value);

/* A device's DMA words into RAM at consecutive word addresses from `ram_offset` (word-aligned;
   the run ends inside RAM): what psx_write_word would do for each, with the store path's code
   coherence and watches asked once per page where the page's words need nothing one by one. */
void psx_dma_write_ram_words(uint32_t ram_offset, const uint32_t* words, uint32_t count);

/* The decode without the lockstep and data-shard hooks. */
uint32_t psx_read_word_raw(uint32_t address);
uint32_t psx_read_half_raw(uint32_t address);
void psx_write_word_raw(uint32_t address, uint32_t value);
void psx_write_half_raw(uint32_t address, uint32_t value);
void psx_write_byte_raw(uint32_t address, uint32_t value);

uint32_t psx_guest_read_word(uint32_t address);
uint32_t psx_guest_read_half(uint32_t address);
uint32_t psx_guest_read_byte(uint32_t address);

/* RAM, scratchpad, the memory control registers and the code-coherence state as at power-on;
   the BIOS image stays. */
void memory_reset(void);
/* memory_reset, then loads the BIOS image. A missing or short file ends the process with
   status 1. */
void memory_init(const char* bios_path);
/* The loading step alone: 0 on success, else -1 with the message written to `err` (if given). */
int memory_load_bios_file(const char* bios_path, char* err, size_t err_size);

uint8_t* memory_get_ram_ptr(void);
uint8_t* memory_get_scratchpad_ptr(void);
uint32_t memory_get_bios_checksum(void);
/* Wrapping sum of the little-endian 32-bit words of an image (a trailing partial word ignored). */
uint32_t memory_word_sum(const uint8_t* bytes, size_t size);
void memory_set_sr_ptr(uint32_t* sr);
uint32_t memory_get_sr(void);
void memory_clear_low_boot_scratch(void);

/* Bump allocators of the mod regions: guest address of a zeroed block, or 0. */
uint32_t psx_mod_memory_alloc(uint32_t length, uint32_t alignment);
uint32_t psx_mod_gpu_dma_memory_alloc(uint32_t length, uint32_t alignment);
uint32_t psx_mod_gpu_dma_resolve_address(uint32_t address);

#ifdef __cplusplus
}
#endif
