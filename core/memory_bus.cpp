// The guest address decode and the six access functions. RAM is tested first after the KSEG2
// test, hooks sit behind plain flag tests, and nothing here allocates or locks.
#include "core/memory.h"

#include "core/bus_workarounds.h"
#include "core/code_coherence.h"
#include "core/cpu/cycle_clock.h"
#include "core/fntrace.h"
#include "core/session_values.h"
#include "core/trace_stamp_now.h"
#include "core/dma.h"
#include "core/cpu/generated_contract.h"
#include "core/interrupts.h"
#include "core/io_dispatch.h"
#include "core/lockstep.h"
#include "core/layer_hooks.h"
#include "trace/card_data_writes.h"
#include "trace/parity_trace.h"
#include "trace/trace_hooks.h"

#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "guest memory is kept in host order");

extern "C" {

alignas(64) uint8_t ram[PSX_RAM_SIZE];
uint32_t* sr_ptr = nullptr;
uint64_t g_guest_store_count = 0;

} // extern "C"

namespace {

alignas(64) MemoryState s_mem; // every array's size is a multiple of 64
BusStats s_bus_stats;

constexpr uint32_t kKseg2 = 0xC0000000u;
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kRamWindowEnd = 0x800000; // 2 MiB mirrored four times
constexpr uint32_t kModGpuLow24 = 0xF00000;  // low 24 bits of the mod GPU region
constexpr uint32_t kExpansion1 = 0x1F000000;
constexpr uint32_t kScratchpad = 0x1F800000;
constexpr uint32_t kIoLo = 0x1F801000, kIoHi = 0x1F803FFF;
constexpr uint32_t kBios = 0x1FC00000;

// Host-order loads and stores of unaligned-safe widths.
template <class T> inline T load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T> inline void store(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// Offsets into an array are aligned down to the access width, so a misaligned caller (a mod or a
// diagnostic) still stays inside the array it addresses.
template <class T> constexpr uint32_t align_mask() {
    return ~uint32_t(sizeof(T) - 1);
}

inline bool isolated() {
    return sr_ptr && (*sr_ptr & PSX_SR_ISOLATE_CACHE);
}

// The access lies wholly inside the allocated part of a mod region.
inline bool mod_fits(uint32_t offset, uint32_t width, uint32_t used) {
    return uint64_t(offset) + width <= used;
}

template <class T> constexpr T all_ones() {
    return T(~T(0));
}

// Everything that is neither KSEG2 nor RAM: the mod regions, expansion 1, the scratchpad, I/O
// and the BIOS ROM, in that order.
template <class T> T read_other(uint32_t address) {
    const uint32_t phys = address & kPhysMask;
    const uint32_t low24 = address & 0xFFFFFF;
    if (low24 >= kModGpuLow24 &&
        mod_fits(low24 - kModGpuLow24, sizeof(T), s_mem.mod_gpu_dma_memory_used))
        return load<T>(s_mem.mod_gpu_dma_memory + (low24 - kModGpuLow24));
    if (phys >= kExpansion1 && mod_fits(phys - kExpansion1, sizeof(T), s_mem.mod_memory_used))
        return load<T>(s_mem.mod_memory + (phys - kExpansion1));
    if ((address & 0x1F800000) == kExpansion1) return all_ones<T>();
    if ((address & 0x1FFFFC00) == kScratchpad)
        return load<T>(s_mem.scratchpad +
                       ((phys - kScratchpad) & (PSX_SCRATCHPAD_SIZE - 1) & align_mask<T>()));
    if (phys >= kIoLo && phys <= kIoHi) {
        if constexpr (sizeof(T) == 4)
            return mmio_read32(phys);
        else if constexpr (sizeof(T) == 2)
            return T(mmio_read16(phys));
        else
            return T(mmio_read8(phys));
    }
    if ((address & 0x1FF80000) == kBios)
        return load<T>(s_mem.bios_rom + ((phys - kBios) & align_mask<T>()));
    return 0;
}

template <class T> inline T read_kseg2(uint32_t address) {
    if (sizeof(T) == 4 && address == PSX_CACHE_CTRL_ADDR) return T(s_mem.cache_ctrl);
    ++s_bus_stats.kseg2_ignored_reads;
    return 0;
}

// Out of line and cold, so that reading the clock for the watch costs the plain RAM load no
// stack frame.
[[gnu::noinline, gnu::cold]] void note_watched_read(uint32_t off, uint32_t value) {
    debug_server_trace_ram_read_watch(off, value, psx_frame_count(), psx_get_cycle_count());
}

template <class T> inline T read_decode(uint32_t address) {
    if (address < kKseg2) {
        if ((address & kPhysMask) < kRamWindowEnd) {
            const uint32_t off = address & PSX_RAM_MASK & align_mask<T>();
            T v = load<T>(ram + off);
            if (sizeof(T) == 4 && __builtin_expect(g_ram_read_watch_active != 0, 0))
                note_watched_read(off, v);
            return v;
        }
        return read_other<T>(address);
    }
    return read_kseg2<T>(address);
}

// The recorders are given the clock only while armed: reading it costs calls, so this is out
// of line and cold, and the plain RAM store keeps its registers for itself.
[[gnu::noinline, gnu::cold]] void note_recorded_store(uint32_t off, uint32_t width,
                                                      uint32_t value) {
    uint32_t pc = g_debug_last_store_pc;
    if (g_dma_exec_depth > 0 && psx_dma_current()->initiator_pc != 0)
        pc = psx_dma_current()->initiator_pc;
    if (g_parity_trace_armed)
        parity_trace_note_write(off, width, pc, parity_host_cycle(), parity_host_frame());
    if (g_card_data_writes_armed) card_data_writes_check(off, value, width, psx_trace_stamp_now());
}

// What every RAM store does before it lands: the debug notes, then code coherence. `quiet` is
// code_coherence_store_is_quiet(off), which the notes before it do not change.
template <class T>
inline void note_ram_store(uint32_t off, const uint8_t* p, uint32_t value, bool quiet) {
    const uint32_t width = sizeof(T);
    debug_server_trace_write_check(off, load<T>(p), value, width);
    if (__builtin_expect((g_parity_trace_armed | g_card_data_writes_armed) != 0, 0))
        note_recorded_store(off, width, value);
    if (!quiet) code_coherence_note_store_here(off, width, value);
}

// A word store into a page the bus's exceptions watch. Reached only from a store code coherence
// already found not quiet (the store-watch map holds the bus's pages), so the ordinary store
// pays nothing for the exceptions; a tail call keeps nothing of the caller live across it.
[[gnu::noinline, gnu::cold]] void write_watched_ram_word(uint32_t off, uint8_t* p, uint32_t value) {
    if (psx_bus_watched_word_store(off, load<uint32_t>(p), value)) return;
    note_ram_store<uint32_t>(off, p, value, code_coherence_store_is_quiet(off));
    store<uint32_t>(p, value);
}

// Out of line, as write_other is: the decode before them then needs no frame of its own.
template <class T> [[gnu::noinline]] void write_ram(uint32_t off, uint32_t value) {
    uint8_t* p = ram + off;
    const bool quiet = code_coherence_store_is_quiet(off);
    if constexpr (sizeof(T) == 4)
        if (!quiet && psx_bus_watches_page(off)) return write_watched_ram_word(off, p, value);
    note_ram_store<T>(off, p, value, quiet);
    store<T>(p, T(value));
}

template <class T> [[gnu::noinline]] void write_other(uint32_t address, uint32_t value) {
    const uint32_t phys = address & kPhysMask;
    const uint32_t low24 = address & 0xFFFFFF;
    if (low24 >= kModGpuLow24 &&
        mod_fits(low24 - kModGpuLow24, sizeof(T), s_mem.mod_gpu_dma_memory_used)) {
        store<T>(s_mem.mod_gpu_dma_memory + (low24 - kModGpuLow24), T(value));
        return;
    }
    if (phys >= kExpansion1 && mod_fits(phys - kExpansion1, sizeof(T), s_mem.mod_memory_used)) {
        store<T>(s_mem.mod_memory + (phys - kExpansion1), T(value));
        return;
    }
    if ((address & 0x1F800000) == kExpansion1) return;
    if ((address & 0x1FFFFC00) == kScratchpad) {
        uint8_t* p =
            s_mem.scratchpad + ((phys - kScratchpad) & (PSX_SCRATCHPAD_SIZE - 1) & align_mask<T>());
        debug_server_trace_write_check(phys, load<T>(p), value, sizeof(T));
        store<T>(p, T(value));
        return;
    }
    if (phys >= kIoLo && phys <= kIoHi) {
        if constexpr (sizeof(T) == 4)
            mmio_write32(phys, value);
        else if constexpr (sizeof(T) == 2)
            mmio_write16(phys, value & 0xFFFF);
        else
            mmio_write8(phys, value & 0xFF);
    }
    // BIOS ROM and unmapped space ignore stores.
}

template <class T> void write_raw(uint32_t address, uint32_t value) {
    ++g_guest_store_count;
    if (sizeof(T) != 4 && isolated()) return;
    if (address >= kKseg2) {
        if (sizeof(T) == 4 && address == PSX_CACHE_CTRL_ADDR)
            s_mem.cache_ctrl = value;
        else
            ++s_bus_stats.kseg2_ignored_writes;
        return;
    }
    if (sizeof(T) == 4 && isolated()) return;
    if ((address & kPhysMask) < kRamWindowEnd)
        return write_ram<T>(address & PSX_RAM_MASK & align_mask<T>(), value);
    write_other<T>(address, value);
}

// Lockstep and data-shard handling around a load; only reached while one of them is active.
template <class T> __attribute__((noinline)) T read_hooked(uint32_t address) {
    const uint32_t width = sizeof(T);
    if (g_ls_mode == PSX_LS_REPLAYING) return T(ls_read_hook(address, width, 0));
    if (g_ds_recording && g_dma_exec_depth == 0 && !psx_get_in_exception())
        g_layer_hooks.overlay.ds_read(address, width);
    if (g_ls_mode == PSX_LS_RECORDING && !s_mem.ls_op_active && !ls_suppress_depth() &&
        g_dma_exec_depth == 0) {
        s_mem.ls_op_active = 1;
        T v = read_decode<T>(address);
        s_mem.ls_op_active = 0;
        if (!psx_get_in_exception()) ls_read_hook(address, width, v);
        return v;
    }
    return read_decode<T>(address);
}

template <class T> __attribute__((noinline)) void write_hooked(uint32_t address, uint32_t value) {
    const uint32_t width = sizeof(T);
    if (g_ls_mode == PSX_LS_REPLAYING) {
        ls_write_hook(address, width, value);
        return;
    }
    if (g_ds_recording) {
        if (g_dma_exec_depth > 0)
            g_layer_hooks.overlay.ds_dma_write();
        else if (!psx_get_in_exception())
            g_layer_hooks.overlay.ds_write(address, width);
    }
    if (g_ls_mode == PSX_LS_RECORDING && !s_mem.ls_op_active && !ls_suppress_depth() &&
        g_dma_exec_depth == 0) {
        if (!psx_get_in_exception()) ls_write_hook(address, width, value);
        s_mem.ls_op_active = 1;
        write_raw<T>(address, value);
        s_mem.ls_op_active = 0;
        return;
    }
    write_raw<T>(address, value);
}

inline bool hooks_active() {
    return (g_ls_mode | g_ds_recording) != 0;
}

template <class T> inline uint32_t read_access(uint32_t address) {
    if (__builtin_expect(hooks_active(), 0)) return read_hooked<T>(address);
    return read_decode<T>(address);
}

template <class T> __attribute__((noinline)) void write_flushing(uint32_t address, uint32_t value) {
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    if (hooks_active()) return write_hooked<T>(address, value);
    write_raw<T>(address, value);
}

// The common store tests both rare cases at once and goes straight on to the decode.
template <class T> inline void write_access(uint32_t address, uint32_t value) {
    if (__builtin_expect(g_overlay_flush_pending_cycles != nullptr || hooks_active(), 0))
        return write_flushing<T>(address, value);
    write_raw<T>(address, value);
}

// True when no word of [off, off + 4 * words), inside one page, needs the store path's notes one
// by one: above the kernel area, clear of the text guard's range, in a page neither the overlay
// watch nor the bus watches, holding no word of a decoded block. A page that only ran code needs
// one note for all its words (what the first word's store would make).
constexpr uint32_t kPageBytes = 4096;

bool page_run_is_quiet(uint32_t off, uint32_t words) {
    const uint32_t page = off >> 12, bit = 1u << (page & 31), end = off + 4 * words;
    if (g_ram_store_watch_page_bitmap[page >> 5] & bit) return false;
    if (off < PSX_KERNEL_AREA_END) return false;
    if (text_ref_image && off < text_ref_hi && end > text_ref_lo) return false;
    for (uint32_t w = off >> 2; w < end >> 2;) {
        const uint32_t bits = g_interp_block_words[w >> 5] >> (w & 31);
        const uint32_t in_word = 32 - (w & 31), left = (end >> 2) - w;
        const uint32_t n = in_word < left ? in_word : left;
        if (n < 32 ? bits & ((1u << n) - 1) : bits) return false;
        w += n;
    }
    return true;
}

} // namespace

extern "C" void psx_dma_write_ram_words(uint32_t off, const uint32_t* words, uint32_t count) {
    // The rare states (lockstep, data shards, a pending overlay flush, isolated cache, armed
    // recorders) keep the whole store path for every word.
    if (g_overlay_flush_pending_cycles || hooks_active() || isolated() ||
        (g_parity_trace_armed | g_card_data_writes_armed) != 0) {
        for (uint32_t i = 0; i < count; ++i) {
            psx_dma_current()->madr = off + 4 * i;
            psx_write_word(off + 4 * i, words[i]);
        }
        return;
    }
    g_guest_store_count += count;
    while (count) {
        const uint32_t room = (kPageBytes - (off & (kPageBytes - 1))) / 4;
        const uint32_t n = count < room ? count : room;
        if (page_run_is_quiet(off, n)) {
            const uint32_t page = off >> 12;
            if (g_dirty_ram_exec_page_bitmap[page >> 5] & (1u << (page & 31)))
                code_coherence_forget_page_runs(page);
            std::memcpy(ram + off, words, size_t(n) * 4);
            psx_dma_current()->madr = off + 4 * (n - 1);
        } else {
            for (uint32_t i = 0; i < n; ++i) {
                psx_dma_current()->madr = off + 4 * i;
                write_ram<uint32_t>(off + 4 * i, words[i]);
            }
        }
        off += 4 * n;
        words += n;
        count -= n;
    }
}

extern "C" MemoryState* psx_memory(void) {
    return &s_mem;
}

extern "C" BusStats* psx_bus_stats(void) {
    return &s_bus_stats;
}

extern "C" {

uint32_t psx_read_word(uint32_t address) {
    return read_access<uint32_t>(address);
}
uint32_t psx_read_half(uint32_t address) {
    return read_access<uint16_t>(address);
}
uint32_t psx_read_byte(uint32_t address) {
    return read_access<uint8_t>(address);
}
void psx_write_word(uint32_t address, uint32_t value) {
    write_access<uint32_t>(address, value);
}
void psx_write_half(uint32_t address, uint32_t value) {
    write_access<uint16_t>(address, value);
}
void psx_write_byte(uint32_t address, uint32_t value) {
    write_access<uint8_t>(address, value);
}

uint32_t psx_read_word_raw(uint32_t address) {
    return read_decode<uint32_t>(address);
}
uint32_t psx_read_half_raw(uint32_t address) {
    return read_decode<uint16_t>(address);
}
void psx_write_word_raw(uint32_t address, uint32_t value) {
    write_raw<uint32_t>(address, value);
}
void psx_write_half_raw(uint32_t address, uint32_t value) {
    write_raw<uint16_t>(address, value);
}
void psx_write_byte_raw(uint32_t address, uint32_t value) {
    write_raw<uint8_t>(address, value);
}

uint32_t psx_guest_read_word(uint32_t address) {
    return psx_read_word(address);
}
uint32_t psx_guest_read_half(uint32_t address) {
    return psx_read_half(address);
}
uint32_t psx_guest_read_byte(uint32_t address) {
    return psx_read_byte(address);
}

} // extern "C"
