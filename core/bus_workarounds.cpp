// The memory bus's exceptions for one game and its kernel: what each one does, why it exists,
// which switch turns it off and which RAM pages it may act in. The bus comes here only for a word
// store into a page one of them watches, so none of this is on the path of an ordinary store.
#include "core/bus_workarounds.h"
#include "core/code_coherence.h"

#include "core/dma.h"
#include "core/fntrace.h"
#include "config/game_workarounds.h"
#include "core/memory.h"
#include "core/session_values.h"

#include <cstring>

namespace {
D44Ring s_d44;
} // namespace

extern "C" {
uint32_t g_bus_watch_page_bitmap[16];
}
static_assert(sizeof g_bus_watch_page_bitmap * 8 == PSX_RAM_PAGES, "one bit per RAM page");

extern "C" D44Ring* psx_d44_ring(void) {
    return &s_d44;
}

namespace {

uint32_t ram_word(uint32_t off) {
    uint32_t v;
    std::memcpy(&v, ram + off, 4);
    return v;
}

// Low-RAM guard.
// Why: once the game has started, the first RAM words are the game's: it keeps values there and
// reads them back. The kernel's clear of RAM offsets 0 to 15 (the store at 0xBFC10A00) and the
// zero stores to offset 0 by the kernel and game instructions below are start-up clears that the
// recompiled run reaches again after that point; dropping them then keeps the game's values.
// Before the game starts they stand, so the boot clears memory as it always did.
// Switch: PSX_LOW_RAM_GUARD=0 lets every such store through.
constexpr uint32_t kZeroWordWriters[] = {0x80012434, 0x800125AC, 0xBFC04E90, 0xBFC04EF0,
                                         0xBFC05164, 0xBFC0D634, 0xBFC3EEB4, 0xBFC405E4,
                                         0xBFC40788, 0xBFC41C50};
static_assert(PSX_BUS_LOW_RAM_CLEAR_END <= 4096, "the low-RAM guard acts in page 0 alone");

// Card event guard.
// Why: the kernel's event test at 0xBFC117E4 re-arms a fired event, turning its status from
// 0x4000 (fired) back to 0x2000 (waiting). The game this switch is named for needs its
// memory-card events to stay fired once they have fired, so with the switch on that store is
// dropped for card event blocks (class 0xF0000011 with one of the card specs). Any other block,
// value or instruction is stored as usual.
// Switch: opt-in, on only while PSX_WISP_CARD_EVCB_PROTECT is set on.
constexpr uint32_t kCardEventClass = 0xF0000011;
constexpr uint32_t kEventFired = 0x4000;
constexpr uint32_t kCardSpecs[] = {0x4, 0x100, 0x200, 0x2000, 0x8000};

// The words around `off` are a card event block (class, status, spec, mode) whose status is
// about to go from fired back to waiting.
bool card_event_status_rearm(uint32_t off) {
    if (off < 4 || off > PSX_RAM_MASK - 8) return false;
    if (ram_word(off) != kEventFired || ram_word(off - 4) != kCardEventClass ||
        ram_word(off + 8) != PSX_BUS_CARD_STATUS_DONE)
        return false;
    const uint32_t spec = ram_word(off + 4);
    for (uint32_t s : kCardSpecs)
        if (spec == s) return true;
    return false;
}

// D44 watch.
// Why: a diagnostic of one game variable, the word at 0x79D44: each 32-bit store to it is kept
// with its instruction, the DMA transfer in flight and the frame, for the debug server. What the
// word means is the game's business; the runtime never acts on it.
// Switch: PSX_D44_WATCH=0 stops the recording.

// Each exception's row with its default while the switch is unset, and the pages it may act in
// (the kernel's event blocks may lie anywhere, so the card guard needs every page).
struct WatchedRow {
    GameWorkaroundId id;
    int unset;
    uint32_t first_page, last_page;
};
constexpr WatchedRow kWatchedRows[] = {
    {PSX_WORKAROUND_LOW_RAM_GUARD, 1, 0, 0},
    {PSX_WORKAROUND_CARD_EVENT_GUARD, 0, 0, PSX_RAM_PAGES - 1},
    {PSX_WORKAROUND_D44_WATCH, 1, PSX_D44_OFFSET >> 12, PSX_D44_OFFSET >> 12},
};

bool row_on(GameWorkaroundId id) {
    for (const WatchedRow& row : kWatchedRows)
        if (row.id == id) return psx_game_workaround_on(id, row.unset);
    return false;
}

bool low_ram_guard_drops() {
    return fntrace_is_game_started() && row_on(PSX_WORKAROUND_LOW_RAM_GUARD);
}

bool zero_word_writer(uint32_t pc) {
    for (uint32_t writer : kZeroWordWriters)
        if (pc == writer) return true;
    return false;
}

} // namespace

extern "C" {

// Cold and out of line, so the decode's inline page test is all an ordinary store carries.
[[gnu::cold]] int psx_bus_watched_word_store(uint32_t off, uint32_t old_value, uint32_t value) {
    const uint32_t pc = g_debug_last_store_pc;
    if (pc == PSX_BUS_LOW_RAM_CLEAR_PC && off < PSX_BUS_LOW_RAM_CLEAR_END)
        return low_ram_guard_drops();
    if (off == 0) return zero_word_writer(pc) && low_ram_guard_drops();
    if (pc == PSX_BUS_CARD_STATUS_PC && value == PSX_BUS_CARD_STATUS_DONE &&
        row_on(PSX_WORKAROUND_CARD_EVENT_GUARD) && fntrace_is_game_started() &&
        card_event_status_rearm(off))
        return 1;
    if (off == PSX_D44_OFFSET && row_on(PSX_WORKAROUND_D44_WATCH)) d44_note(old_value, value);
    return 0;
}

// Read through the same cached switches the exceptions read, so the pages and the exceptions
// agree for the whole run.
void psx_bus_watch_arm(void) {
    std::memset(g_bus_watch_page_bitmap, 0, sizeof g_bus_watch_page_bitmap);
    for (const WatchedRow& row : kWatchedRows) {
        if (!row_on(row.id)) continue;
        for (uint32_t page = row.first_page; page <= row.last_page; ++page)
            g_bus_watch_page_bitmap[page >> 5] |= 1u << (page & 31);
    }
    ram_store_watch_pages_update();
}

void d44_note(uint32_t old_value, uint32_t new_value) {
    const uint64_t seq = ++s_d44.seq;
    D44Entry& e = s_d44.entries[seq & (PSX_D44_RING_SIZE - 1)];
    e.seq = seq;
    e.new_value = new_value;
    e.old_value = old_value;
    e.store_pc = g_debug_last_store_pc;
    e.dma_depth = g_dma_exec_depth;
    e.dma_channel = psx_dma_current()->ch;
    e.dma_madr = psx_dma_current()->madr;
    e.dma_bcr = psx_dma_current()->bcr;
    e.frame = uint32_t(psx_frame_count());
}

} // extern "C"
