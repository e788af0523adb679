// Geometry correction: the precise sub-pixel position behind every integer screen position the
// GTE produced in the current generation, and the precision timeline that ages it.
#include <cstdlib>
#include <cstring>

#include "core/enhancement_hooks.h"
#include "core/cpu/gte/gte_internal.h"
#include "core/cpu/gte/gte_side_controls.h"

namespace Corvane::GTE {
namespace {

// One slot per integer screen position. It counts only while its generation equals
// s_geom_generation; zeroed slots never match, because the counter never rests at 0.
struct GeomEntry {
    int32_t x; // 16.16
    int32_t y; // 16.16
    uint32_t generation;
    // Set when a second, different precise position lands on the same pixel within one generation;
    // it stays set until the slot is reused in a later one.
    uint32_t ambiguous;
};
static_assert(sizeof(GeomEntry) == 16);

// At 16 bytes an entry this is 64 MiB, allocated on the first enable and kept when the correction
// is switched off.
constexpr size_t kGeomEntries = 0x400000; // 2048 x 2048 screen positions

int s_geom_enabled = 0;
GeomEntry* s_geom_cache = nullptr;
uint32_t s_geom_generation = 1;
uint32_t s_geom_lookups = 0, s_geom_hits = 0, s_geom_miss_unrec = 0, s_geom_miss_ambig = 0;

int s_speculative_depth = 0;
// Remembers an invalidation requested inside a speculative span, to be carried out when the
// outermost span ends.
uint8_t s_speculative_timeline_invalidated = 0;

// Must run after every change to the cache pointer, the enable switch or the depth, since
// geometry_record tests only this flag before it dereferences the cache.
void refresh_recording() {
    g_gte_vertex_flags.geom_recording = s_geom_cache && s_geom_enabled && s_speculative_depth == 0;
}

// Both coordinates must lie in -1024..1023, which callers check first. Position (0, 0) gives 1024
// * 2048 + 1024 = 2098176.
size_t entry_index(int32_t sx, int32_t sy) {
    return static_cast<size_t>(sy + 1024) * 2048 + static_cast<size_t>(sx + 1024);
}

// One increment ages every entry at once; only a wrap of the counter needs the memory cleared.
void bump_generation() {
    if (++s_geom_generation == 0) {
        if (s_geom_cache) std::memset(s_geom_cache, 0, kGeomEntries * sizeof(GeomEntry));
        s_geom_generation = 1;
    }
}

} // namespace

void geometry_record(int32_t sx, int32_t sy, int32_t x, int32_t y) {
    // The recording flag stands for an allocated, enabled cache with no speculation open.
    if (!g_gte_vertex_flags.geom_recording || replay_sandbox_active()) return;
    // The saturation limits stand for every position beyond them: never precise.
    if (sx < -1023 || sx > 1022 || sy < -1023 || sy > 1022) return;
    GeomEntry& e = s_geom_cache[entry_index(sx, sy)];
    if (e.generation != s_geom_generation) {
        e = GeomEntry{x, y, s_geom_generation, 0};
    } else if (e.x != x || e.y != y) {
        // The first position stays stored but lookups refuse it; recording an identical position
        // again does no harm.
        e.ambiguous = 1;
    }
}

void geometry_timeline_invalidate() {
    if (s_speculative_depth != 0)
        s_speculative_timeline_invalidated = 1;
    else
        bump_generation();
}

} // namespace Corvane::GTE

using namespace Corvane::GTE;

// Every call, even one that changes nothing, zeroes the statistics and ages all entries. If the
// allocation fails, the correction stays off.
extern "C" void gte_geometry_correction_set(int on) {
    s_geom_enabled = on ? 1 : 0;
    s_geom_lookups = s_geom_hits = s_geom_miss_unrec = s_geom_miss_ambig = 0;
    if (s_geom_enabled && !s_geom_cache) {
        s_geom_cache = static_cast<GeomEntry*>(std::calloc(kGeomEntries, sizeof(GeomEntry)));
        if (!s_geom_cache) s_geom_enabled = 0;
    }
    refresh_recording();
    bump_generation();
}

extern "C" int gte_geometry_correction_enabled(void) {
    return s_geom_enabled;
}

extern "C" int gte_geometry_correction_lookup(uint32_t packed_sxy, int32_t* x, int32_t* y) {
    if (!s_geom_cache || !s_geom_enabled || s_speculative_depth != 0) return 0;
    // The int16_t casts restore the signs: 0xFFFF0005 unpacks to x = 5, y = -1.
    int32_t sx = static_cast<int16_t>(packed_sxy & 0xFFFF);
    int32_t sy = static_cast<int16_t>(packed_sxy >> 16);
    // One wider on each side than what geometry_record accepts, so the saturation limits -1024 and
    // 1023 pass here and count as unrecorded.
    if (sx < -1024 || sx > 1023 || sy < -1024 || sy > 1023) return 0;
    // Counted after the early exits, so lookups equal hits plus both kinds of miss.
    ++s_geom_lookups;
    const GeomEntry& e = s_geom_cache[entry_index(sx, sy)];
    if (e.generation != s_geom_generation) {
        ++s_geom_miss_unrec;
        return 0;
    }
    if (e.ambiguous) {
        ++s_geom_miss_ambig;
        return 0;
    }
    if (x) *x = e.x;
    if (y) *y = e.y;
    ++s_geom_hits;
    return 1;
}

extern "C" void gte_geometry_correction_stats(uint32_t* lookups, uint32_t* hits,
                                              uint32_t* unrecorded, uint32_t* ambiguous) {
    if (lookups) *lookups = s_geom_lookups;
    if (hits) *hits = s_geom_hits;
    if (unrecorded) *unrecorded = s_geom_miss_unrec;
    if (ambiguous) *ambiguous = s_geom_miss_ambig;
}

extern "C" uint32_t gte_geometry_correction_hits(void) {
    return s_geom_hits;
}

extern "C" void gte_precision_timeline_invalidate(void) {
    // The hook is told at once, even during speculation; only the generation change waits.
    g_gte_enhancement_hooks.vertex.invalidate_all();
    if (s_speculative_depth != 0)
        s_speculative_timeline_invalidated = 1;
    else
        bump_generation();
}

extern "C" int gte_precision_speculative_begin(void) {
    // Spans nest, and only the outermost one clears the pending invalidation.
    if (s_speculative_depth++ == 0) s_speculative_timeline_invalidated = 0;
    refresh_recording();
    return g_gte_enhancement_hooks.vertex.suppress_begin();
}

extern "C" void gte_precision_speculative_end(void) {
    // An unmatched end is ignored before it reaches the hook, so the depth cannot go negative.
    if (s_speculative_depth == 0) return;
    g_gte_enhancement_hooks.vertex.suppress_end();
    --s_speculative_depth;
    refresh_recording();
    if (s_speculative_depth == 0 && s_speculative_timeline_invalidated) {
        bump_generation();
        s_speculative_timeline_invalidated = 0;
    }
}

extern "C" void gte_precision_store_word(uint32_t address, uint32_t reg) {
    // Registers 12 to 15 are the screen positions SXY0 to SXY2 and SXYP.
    if (reg >= 12 && reg <= 15 && !replay_sandbox_active())
        g_gte_enhancement_hooks.vertex.store_reg(address, reg);
}

extern "C" void gte_precision_invalidate_word(void) {}

extern "C" int gte_precision_load_word(uint32_t address, uint32_t word, int32_t* x, int32_t* y,
                                       uint16_t* z) {
    if (s_speculative_depth != 0) return 0;
    return g_gte_enhancement_hooks.vertex.load_word(address, word, x, y, z);
}
