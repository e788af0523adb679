#include "core/code_coherence.h"

#include "config/env_switch.h"
#include "core/cpu/interp_blocks.h"
#include "core/cpu/interp_maps.h"
#include "core/kernel_bless.h"
#include "core/memory.h"
#include "core/session_values.h"
#include "core/layer_hooks.h"

#include <cstring>

namespace {

CodeCoherenceState s_cc;

// Cached switch values: -1 until first read.
int s_force_interp = -1;
int s_shellwin_interp = -1;

int switch_on(int& cache, const char* name) {
    if (cache < 0) cache = psx_env_flag(name);
    return cache;
}

constexpr uint32_t kShellWindowLo = 0x30000;
constexpr uint32_t kShellWindowHi = 0x5AFFF; // inclusive

inline void set_page_bit(uint32_t* bitmap, uint32_t page) {
    bitmap[page >> 5] |= 1u << (page & 31);
}
inline bool page_bit(const uint32_t* bitmap, uint32_t page) {
    return bitmap[page >> 5] >> (page & 31) & 1;
}

} // namespace

extern "C" CodeCoherenceState* code_coherence(void) {
    return &s_cc;
}

extern "C" uint32_t dirty_ram_code_gen(void) {
    return s_cc.code_gen;
}

extern "C" int code_coherence_page_span(uint32_t ram_offset, uint32_t length, uint32_t* first,
                                        uint32_t* last) {
    if (ram_offset > PSX_RAM_MASK || length == 0) return 0;
    uint64_t last_byte = uint64_t(ram_offset) + length - 1;
    if (last_byte > PSX_RAM_MASK) last_byte = PSX_RAM_MASK;
    *first = ram_offset >> 12;
    *last = uint32_t(last_byte >> 12);
    return 1;
}

extern "C" int dirty_ram_force_interp(void) {
    return switch_on(s_force_interp, "PSX_FORCE_INTERP");
}

extern "C" int dirty_ram_is_dirty(uint32_t ram_offset) {
    if (ram_offset > PSX_RAM_MASK) return 0;
    if (ram_offset >= PSX_KERNEL_AREA_END && dirty_ram_force_interp()) return 1;
    if (ram_offset >= kShellWindowLo && ram_offset <= kShellWindowHi &&
        switch_on(s_shellwin_interp, "PSX_SHELLWIN_INTERP"))
        return 1;
    if (ram_offset >= psx_overlay_region_floor()) return 1;
    return page_bit(s_cc.dirty_bitmap, ram_offset >> 12);
}

extern "C" void dirty_ram_mark_executable_range(uint32_t ram_offset, uint32_t length) {
    uint32_t first, last;
    if (!code_coherence_page_span(ram_offset, length, &first, &last)) return;
    psx_kernel_bless_note_range(ram_offset, length);
    for (uint32_t p = first; p <= last; ++p)
        set_page_bit(s_cc.dirty_bitmap, p);
    interp_blocks_invalidate_range(ram_offset, length); // new code arrived there
    ++s_cc.code_gen;
}

extern "C" void dirty_ram_clear_image_baseline(void) {
    uint32_t floor = psx_overlay_region_floor();
    if (floor <= PSX_KERNEL_AREA_END) return;
    uint32_t last = floor >= PSX_RAM_SIZE ? PSX_RAM_PAGES - 1 : (floor - 1) >> 12;
    for (uint32_t p = PSX_KERNEL_AREA_END >> 12; p <= last; ++p)
        s_cc.dirty_bitmap[p >> 5] &= ~(1u << (p & 31));
}

extern "C" uint32_t dirty_ram_get_bitmap(void) {
    return s_cc.dirty_bitmap[0];
}

extern "C" uint32_t dirty_ram_get_bitmap_word(uint32_t index) {
    return index < PSX_PAGE_BITMAP_WORDS ? s_cc.dirty_bitmap[index] : 0;
}

extern "C" uint32_t dirty_ram_get_bitmap_word_count(void) {
    return PSX_PAGE_BITMAP_WORDS;
}

extern "C" void dirty_ram_set_bitmap_words(const uint32_t* words, uint32_t count) {
    if (words && count > 0) {
        uint32_t n = count < PSX_PAGE_BITMAP_WORDS ? count : uint32_t(PSX_PAGE_BITMAP_WORDS);
        std::memcpy(s_cc.dirty_bitmap, words, n * sizeof *words);
    }
    interp_blocks_flush(); // a savestate replaced RAM
    ++s_cc.code_gen;
}

extern "C" void dirty_ram_reset_for_boot(void) {
    std::memset(s_cc.dirty_bitmap, 0, sizeof s_cc.dirty_bitmap);
    dirty_ram_text_guard_resync_after_restore();
    std::memset(overlay_watch_bitmap, 0, sizeof overlay_watch_bitmap);
    ram_store_watch_pages_update();
    std::memset(s_cc.overlay_page_gen, 0, sizeof s_cc.overlay_page_gen);
    std::memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
    std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
    std::memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_dispatch_pc_bitmap);
    s_force_interp = -1;
    s_shellwin_interp = -1;
    interp_blocks_flush();
    ++s_cc.code_gen;
}

extern "C" void code_coherence_note_cpu_store(uint32_t off, uint32_t width, uint32_t value) {
    off &= PSX_RAM_MASK; // every bitmap index below stays inside its array
    if (width > 4) width = 4;
    const uint32_t page = off >> 12;
    const uint32_t word = page >> 5;
    const uint32_t bit = 1u << (page & 31);
    if (off < PSX_KERNEL_AREA_END) {
        if (!(s_cc.dirty_bitmap[word] & bit)) {
            s_cc.dirty_bitmap[word] |= bit;
            ++s_cc.code_gen;
        }
        kernel_bless_note_cpu_store(off);
    }
    if (text_ref_image && off >= text_ref_lo && off + width <= text_ref_hi) {
        uint32_t ref = 0;
        std::memcpy(&ref, text_ref_image + (off - text_ref_lo), width); // little-endian host
        uint32_t mask = width >= 4 ? 0xFFFFFFFFu : (1u << (width * 8)) - 1;
        if ((value & mask) != ref) s_cc.text_modified_bitmap[word] |= bit;
    }
    if (g_dirty_ram_exec_page_bitmap[word] & bit) code_coherence_forget_page_runs(page);
    interp_blocks_note_store(off, width);
    if (overlay_watch_bitmap[word] & bit) {
        ++s_cc.overlay_page_gen[page];
        g_layer_hooks.overlay.note_code_write();
        g_layer_hooks.overlay.active_write_check(off, width);
    }
}
