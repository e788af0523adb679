#include "core/code_coherence.h"

#include "core/cpu/game_unit.h"
#include "core/memory.h"

#include <cstring>

extern "C" {

const uint8_t* text_ref_image = nullptr;
uint32_t text_ref_lo = 0;
uint32_t text_ref_hi = 0;

} // extern "C"

namespace {

TextGuardStats s_stats;

// The guard's own copy of the reference: blessing rewrites it, and the caller's buffer may be
// read-only or go away.
uint8_t s_text_ref[PSX_RAM_SIZE];

constexpr uint32_t kSingleCheckWindow = 256;

inline uint32_t page_word(uint32_t off) {
    return off >> 17;
}
inline uint32_t page_bit(uint32_t off) {
    return 1u << ((off >> 12) & 31);
}

void clear_text_bitmaps() {
    CodeCoherenceState* cc = code_coherence();
    std::memset(cc->text_modified_bitmap, 0, sizeof cc->text_modified_bitmap);
    std::memset(cc->text_diverged_bitmap, 0, sizeof cc->text_diverged_bitmap);
}

int refuse() {
    ++s_stats.native_blocked;
    return 0;
}

} // namespace

extern "C" TextGuardStats* text_guard_stats(void) {
    return &s_stats;
}

extern "C" void dirty_ram_register_text_image(uint32_t ram_offset, const uint8_t* bytes,
                                              uint32_t size) {
    if (ram_offset > PSX_RAM_MASK || !bytes || size == 0) return;
    uint32_t room = PSX_RAM_SIZE - ram_offset;
    uint32_t n = size < room ? size : room;
    std::memmove(s_text_ref, bytes, n);
    text_ref_image = s_text_ref;
    text_ref_lo = ram_offset;
    text_ref_hi = ram_offset + n;
    clear_text_bitmaps();
    s_stats = TextGuardStats{};
    psx_game_unit_match_text(ram_offset, s_text_ref, n);
}

extern "C" int dirty_ram_text_image_registered(void) {
    return text_ref_image != nullptr;
}

extern "C" int dirty_ram_text_native_ok(uint32_t off) {
    if (!text_ref_image || off < text_ref_lo || off >= text_ref_hi)
        return 1 - dirty_ram_is_dirty(off);
    const uint32_t w = page_word(off), bit = page_bit(off);
    CodeCoherenceState* cc = code_coherence();
    if (cc->text_diverged_bitmap[w] & bit) return refuse();
    if (!(cc->text_modified_bitmap[w] & bit) && !dirty_ram_is_dirty(off)) return 1;
    uint32_t n = text_ref_hi - off;
    if (n > kSingleCheckWindow) n = kSingleCheckWindow;
    if (std::memcmp(ram + off, s_text_ref + (off - text_ref_lo), n) == 0) return 1;
    cc->text_diverged_bitmap[w] |= bit;
    ++s_stats.diverged_pages;
    return refuse();
}

extern "C" int dirty_ram_text_native_ok_ranges_from(const uint32_t* pairs, uint32_t count,
                                                    uint32_t from) {
    if (count == 0 || !pairs || !text_ref_image) return 0;
    from &= 0x1FFFFFFF;
    bool compared = false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t start = pairs[2 * i] & 0x1FFFFFFF;
        uint32_t len = pairs[2 * i + 1];
        if (len == 0 || start < text_ref_lo || uint64_t(start) + len > text_ref_hi) return refuse();
        uint32_t end = start + len;
        if (end <= from) continue;
        if (start < from) start = from;
        const uint8_t* live = ram + start;
        const uint8_t* ref = s_text_ref + (start - text_ref_lo);
        if (std::memcmp(live, ref, end - start) != 0) {
            uint32_t k = 0;
            while (live[k] == ref[k])
                ++k;
            ++s_stats.exact_mismatches;
            s_stats.last.range_lo = start;
            s_stats.last.range_len = end - start;
            s_stats.last.mismatch = start + k;
            s_stats.last.live = live[k];
            s_stats.last.ref = ref[k];
            return refuse();
        }
        compared = true;
    }
    return compared ? 1 : refuse();
}

extern "C" int dirty_ram_text_native_ok_ranges(const uint32_t* pairs, uint32_t count) {
    return dirty_ram_text_native_ok_ranges_from(pairs, count, 0);
}

extern "C" void dirty_ram_text_bless(uint32_t off, const uint8_t* bytes, uint32_t length) {
    if (!bytes || length == 0 || !text_ref_image) return;
    uint64_t lo = off > text_ref_lo ? off : text_ref_lo;
    uint64_t hi = uint64_t(off) + length;
    if (hi > text_ref_hi) hi = text_ref_hi;
    if (lo >= hi) return;
    uint8_t* ref = s_text_ref + (lo - text_ref_lo);
    const uint8_t* src = bytes + (lo - off);
    if (std::memcmp(ref, src, hi - lo) == 0) return;
    std::memcpy(ref, src, hi - lo);
    for (uint32_t p = uint32_t(lo >> 12); p <= uint32_t((hi - 1) >> 12); ++p)
        code_coherence()->text_diverged_bitmap[p >> 5] &= ~(1u << (p & 31));
}

extern "C" void dirty_ram_text_exact_mismatch_stats(uint64_t* count, TextExactMismatch* last) {
    if (count) *count = s_stats.exact_mismatches;
    if (last) *last = s_stats.last;
}

extern "C" uint64_t dirty_ram_text_native_blocked(void) {
    return s_stats.native_blocked;
}
extern "C" uint32_t dirty_ram_text_diverged_pages(void) {
    return s_stats.diverged_pages;
}

extern "C" uint32_t dirty_ram_text_modified_bitmap_word(uint32_t index) {
    return index < PSX_PAGE_BITMAP_WORDS ? code_coherence()->text_modified_bitmap[index] : 0;
}

extern "C" uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t index) {
    return index < PSX_PAGE_BITMAP_WORDS ? code_coherence()->text_diverged_bitmap[index] : 0;
}

extern "C" void dirty_ram_text_guard_resync_after_restore(void) {
    clear_text_bitmaps();
    s_stats.diverged_pages = 0;
}
