#pragma once
/* The common guest store, inline: a word, halfword or byte into main RAM that nothing but RAM
   itself concerns. Generated code and the decoded-block loop try it before the bus; the bus makes
   every store it declines, with the same result. */
#include "core/bus_workarounds.h"
#include "core/code_coherence.h"
#include "core/lockstep.h"
#include "core/memory.h"
#include "core/overlay_link.h"
#include "trace/card_data_writes.h"
#include "trace/parity_trace.h"

#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Stores `width` (1, 2 or 4) bytes of value at RAM offset `off`. In C++ the store goes through
   types of its own: through uint8_t it could alias any object, so the compiler would reload, or
   keep on the stack, what it holds of the CPU record and the caller's state around every store.
   Reads of RAM go through memcpy, which sees these stores. */
#ifdef __cplusplus
enum class PsxRamWord : uint32_t {};
enum class PsxRamHalf : uint16_t {};
enum class PsxRamByte : uint8_t {};
static inline __attribute__((always_inline)) void psx_ram_put(uint32_t off, uint32_t value,
                                                              uint32_t width) {
    if (width == 4)
        *reinterpret_cast<PsxRamWord*>(ram + off) = static_cast<PsxRamWord>(value);
    else if (width == 2)
        *reinterpret_cast<PsxRamHalf*>(ram + off) = static_cast<PsxRamHalf>(value);
    else
        *reinterpret_cast<PsxRamByte*>(ram + off) = static_cast<PsxRamByte>(value);
}
#else
static inline __attribute__((always_inline)) void psx_ram_put(uint32_t off, uint32_t value,
                                                              uint32_t width) {
    memcpy(ram + off, &value, width); /* little-endian host */
}
#endif

/* The conditions of a quiet store that do not depend on the store: no pending-cycles flush,
   replay or recorder on the bus, the cache not isolated, no parity or card-data watch armed. A
   loop that calls nothing between its stores may test them once. */
static inline __attribute__((always_inline)) int psx_ram_stores_may_be_quiet(void) {
    return g_overlay_flush_pending_cycles == 0 && (g_ls_mode | g_ds_recording) == 0 &&
           !(sr_ptr && (*sr_ptr & PSX_SR_ISOLATE_CACHE)) &&
           (g_parity_trace_armed | g_card_data_writes_armed) == 0;
}

/* Once psx_ram_stores_may_be_quiet holds: makes the store psx_ram_store_quiet would and returns
   1; else, with `noting`, a RAM store outside the kernel area that only code coherence has to
   note (in a page the bus does not watch) is noted and made as the bus would: returns 2 when the
   note only cleared the page's execution-map bits, 3 when it took the full note (which may have
   dropped decoded blocks or reached the overlay watch); else returns 0 having changed nothing. */
static inline __attribute__((always_inline)) int
psx_ram_store_here(uint32_t address, uint32_t value, uint32_t width, int noting) {
    if ((address & 0x1F800000u) != 0 || address >= 0xC0000000u) return 0;
    const uint32_t off = address & PSX_RAM_MASK & ~(width - 1); /* as the bus aligns it */
    int made = 1;
    if (!code_coherence_store_is_quiet(off)) {
        if (!noting || off < PSX_KERNEL_AREA_END || psx_bus_watches_page(off)) return 0;
        made = 2;
    }
    ++g_guest_store_count;
    if (made == 2 && code_coherence_note_store_here(off, width, value)) made = 3;
    psx_ram_put(off, value, width);
    return made;
}

/* Stores `width` (1, 2 or 4) bytes of value at an address aligned to the width and returns 1 when
   the store is quiet: it lands in RAM (any mirror, outside KSEG2) with no pending-cycles flush,
   replay or recorder on the bus, the cache not isolated, no parity or card-data watch armed, not
   in a page the bus watches for a game exception, and nothing for code coherence to note (which
   also keeps the kernel area, where the low-RAM guards apply, out). Returns 0, having changed
   nothing, for every other store. g_debug_last_store_pc names the storing instruction. */
static inline __attribute__((always_inline)) int
psx_ram_store_quiet(uint32_t address, uint32_t value, uint32_t width) {
    return psx_ram_stores_may_be_quiet() && psx_ram_store_here(address, value, width, 0);
}

#ifdef __cplusplus
}
#endif
