#include "core/cpu/game_unit.h"

#include "core/code_coherence.h"
#include "core/fntrace.h"
#include "core/util/crc32.h"

#include <cstdio>

namespace {

const PsxGameUnit* s_offered = nullptr;
const PsxGameUnit* s_active = nullptr;
GameUnitStats s_stats;

constexpr uint32_t kPageBytes = 0x1000;

// The function's code as the executable holds it: a page no store changed and no DMA or loader
// marked passes at once; otherwise its bytes are compared. Data beside the code may change freely.
bool code_unchanged(uint32_t phys, uint32_t end) {
    const CodeCoherenceState* cc = code_coherence();
    bool clean = true;
    for (uint32_t page = phys >> 12; clean && page <= (end - 1) >> 12; ++page) {
        const uint32_t w = page >> 5, bit = 1u << (page & 31);
        clean = !((cc->text_modified_bitmap[w] | cc->text_diverged_bitmap[w]) & bit) &&
                !dirty_ram_is_dirty(page << 12);
    }
    if (clean) return true;
    const uint32_t range[2] = {phys, end - phys};
    return dirty_ram_text_native_ok_ranges(range, 1) != 0;
}

} // namespace

extern "C" GameUnitStats* psx_game_unit_stats(void) {
    return &s_stats;
}

extern "C" void psx_game_unit_offer(const PsxGameUnit* unit) {
    s_offered = unit;
}

extern "C" const PsxGameUnit* psx_game_unit_active(void) {
    return s_active;
}

extern "C" void psx_game_unit_match_text(uint32_t ram_offset, const uint8_t* bytes, uint32_t size) {
    s_active = nullptr;
    const PsxGameUnit* u = s_offered;
    if (!u || !bytes) return;
    const bool same = (u->text_lo & 0x1FFFFFFFu) == ram_offset && size >= u->text_size &&
                      crc32_compute(bytes, u->text_size) == u->text_crc32;
    if (same) s_active = u;
    std::printf("corvane: game unit %s %s\n", u->name,
                same ? "active: the game's code runs natively"
                     : "not used: the game's executable is not the one it was generated from");
}

namespace {

// An address of the game's text with no native entry (a precise slice that stopped inside a
// block, code the generator's walk did not reach, a game without a unit of its own): its page
// goes to the interpreter, which runs until control reaches native code again. Native functions
// in that page still run once their bytes compare equal.
void interpret_page(uint32_t phys) {
    ++s_stats.unlisted;
    if (!dirty_ram_is_dirty(phys))
        dirty_ram_mark_executable_range(phys & ~(kPageBytes - 1), kPageBytes);
}

} // namespace

extern "C" const PsxDispatchEntry* psx_game_unit_entry(uint32_t phys) {
    const PsxGameUnit* u = s_active;
    if (!u) {
        // The project's text with no unit for it runs interpreted once the game started.
        if (text_ref_image && phys - text_ref_lo < text_ref_hi - text_ref_lo &&
            fntrace_is_game_started())
            interpret_page(phys);
        return nullptr;
    }
    if (phys - u->text_lo >= u->text_size) return nullptr;
    if (!fntrace_is_game_started() || dirty_ram_force_interp()) return nullptr;
    const PsxDispatchUnit table{u->table, u->rows, 0, 0, 0, 0, 0, 0, 1, 0};
    const PsxDispatchEntry* hit = psx_dispatch_lookup(&table, phys);
    if (!hit) {
        interpret_page(phys);
        return nullptr;
    }
    if (!code_unchanged(phys, u->row_ends[hit - u->table])) {
        ++s_stats.refused;
        dirty_ram_mark_executable_range(phys & ~(kPageBytes - 1), kPageBytes);
        return nullptr;
    }
    ++s_stats.native;
    return hit;
}

extern "C" void psx_game_unit_reset(void) {
    s_stats = GameUnitStats{};
}
