// Precise vertex tracking: shadow tables, generations, control and the GTE and GPU side.
#include <cstdlib>
#include <cstring>

#include "core/cpu/gte/gte_side_controls.h"
#include "gpu/pgxp_internal.h"

namespace Corvane::GTE::Pgxp {
namespace {

constexpr size_t kRamWords = 524288; // 2 MiB of main RAM
constexpr size_t kScratchWords = 256;
constexpr uint32_t kGteSxy0 = 12;
constexpr uint32_t kGteSxy2 = 14;
constexpr uint32_t kGteSxyP = 15;

PGXPValue* s_ram = nullptr; // allocated at the first enable, kept for the run
PGXPValue s_scratch[kScratchWords];
PGXPValue s_gpr[34];
PGXPValue s_gte[32];

uint32_t s_gen = 1;
uint32_t s_enabled = 0;
uint32_t s_cpu_mode = 0;
float s_tolerance = 0.5f;
int s_suppress = 0;
bool s_deferred_invalidate = false;
PGXPStats s_stats;

void clear_tables() {
    if (s_ram) std::memset(s_ram, 0, kRamWords * sizeof(PGXPValue));
    std::memset(s_scratch, 0, sizeof s_scratch);
    std::memset(s_gpr, 0, sizeof s_gpr);
    std::memset(s_gte, 0, sizeof s_gte);
}

// One increment makes every shadow stale; only the wrap needs the tables cleared.
void advance_generation() {
    if (++s_gen == 0) {
        clear_tables();
        s_gen = 1;
    }
}

void update_active() {
    const int on = (s_enabled && s_suppress == 0) ? 1 : 0;
    if (on) pgxp_vertex_hooks_install();
    g_pgxp_active = on;
}

PGXPValue make_screen_value(int32_t x, int32_t y, int16_t z, uint32_t word) {
    return PGXPValue{
        x,    y,
        z,    static_cast<uint16_t>(PGXP_VALID_X | PGXP_VALID_Y | (z != 0 ? PGXP_VALID_Z : 0)),
        word, s_gen};
}

} // namespace

PGXPValue* memory_shadow(uint32_t address) {
    if ((address & 0x1F800000) == 0) return s_ram ? &s_ram[(address >> 2) & 0x7FFFF] : nullptr;
    if ((address & 0x1FFFFC00) == 0x1F800000) return &s_scratch[(address >> 2) & 0xFF];
    return nullptr;
}

PGXPValue& gpr_shadow(uint32_t reg) {
    return s_gpr[reg];
}
PGXPValue& gte_shadow(uint32_t reg) {
    return s_gte[reg & 31];
}
uint32_t generation() {
    return s_gen;
}
bool cpu_mode() {
    return s_cpu_mode != 0;
}
PGXPStats& stats() {
    return s_stats;
}

} // namespace Corvane::GTE::Pgxp

using namespace Corvane::GTE::Pgxp;

extern "C" int pgxp_set_enabled(int on) {
    if (on && !s_ram) {
        s_ram = static_cast<PGXPValue*>(std::calloc(kRamWords, sizeof(PGXPValue)));
        if (!s_ram) on = 0;
    }
    s_enabled = on ? 1 : 0;
    update_active();
    pgxp_invalidate_all();
    return g_pgxp_active;
}

extern "C" uint32_t pgxp_enabled(void) {
    return s_enabled;
}
extern "C" void pgxp_set_cpu_mode(int on) {
    s_cpu_mode = on ? 1 : 0;
}
extern "C" uint32_t pgxp_cpu_mode(void) {
    return s_cpu_mode;
}
extern "C" void pgxp_set_tolerance(float tolerance) {
    s_tolerance = tolerance;
}
extern "C" float pgxp_tolerance(void) {
    return s_tolerance;
}

extern "C" void pgxp_invalidate_all(void) {
    if (s_suppress > 0) {
        s_deferred_invalidate = true;
        return;
    }
    advance_generation();
}

extern "C" int pgxp_suppress_begin(void) {
    ++s_suppress;
    update_active();
    return g_pgxp_active;
}

extern "C" int pgxp_suppress_end(void) {
    if (s_suppress == 0) return 0;
    if (--s_suppress > 0) return s_suppress;
    if (s_deferred_invalidate) {
        s_deferred_invalidate = false;
        advance_generation();
    }
    update_active();
    return g_pgxp_active;
}

extern "C" void pgxp_get_stats(PGXPStats* out) {
    if (out) *out = s_stats;
}

// Not gated here: the GTE pushes only while tracking is active (its hook flag), and every push it
// makes is counted, so "produced" is the number of screen positions the GTE handed over.
extern "C" void pgxp_gte_push_sxy(int32_t x, int32_t y, int16_t z, uint32_t packed_sxy) {
    ++s_stats.produced;
    s_gte[kGteSxy0] = s_gte[kGteSxy0 + 1];
    s_gte[kGteSxy0 + 1] = s_gte[kGteSxy2];
    s_gte[kGteSxy2] = make_screen_value(x, y, z, packed_sxy);
    s_gte[kGteSxyP] = s_gte[kGteSxy2];
}

extern "C" int pgxp_get_gte_sxy(uint32_t index, int32_t* x, int32_t* y) {
    if (index > 3) return 0;
    const PGXPValue& v = s_gte[kGteSxy0 + index];
    const uint16_t xy = PGXP_VALID_X | PGXP_VALID_Y;
    if (!live(v) || (v.flags & xy) != xy) return 0;
    if (x) *x = v.x;
    if (y) *y = v.y;
    return 1;
}

extern "C" void pgxp_gte_reg_written(uint32_t reg, uint32_t value) {
    if (s_suppress > 0 || reg > 31) return;
    reset(s_gte[reg], value);
}

extern "C" void pgxp_store_gte_reg(uint32_t address, uint32_t reg) {
    if (!g_pgxp_active) return;
    PGXPValue* target = memory_shadow(address);
    const PGXPValue& source = s_gte[reg & 31];
    if (!target || !live(source)) return;
    ++s_stats.swc2_stores;
    *target = source;
}

extern "C" int pgxp_load_precise_word(uint32_t address, uint32_t word, int32_t* x, int32_t* y,
                                      uint16_t* z) {
    if (!s_enabled) return 0;
    const PGXPValue* s = memory_shadow(address);
    const uint16_t xy = PGXP_VALID_X | PGXP_VALID_Y;
    if (!s || !live(*s) || s->word != word || (s->flags & xy) != xy) return 0;
    bool has_z = (s->flags & PGXP_VALID_Z) != 0;
    if (x) *x = s->x;
    if (y) *y = s->y;
    if (z) *z = has_z ? static_cast<uint16_t>(s->z) : 0;
    return has_z && s->z != 0 ? 1 : 0;
}

extern "C" int pgxp_get_precise_vertex(uint32_t address, uint32_t word, int32_t sx, int32_t sy,
                                       int32_t* x, int32_t* y, int16_t* z) {
    ++s_stats.lookups;
    int32_t cx = 0, cy = 0;
    int16_t cz = 0;
    int source = 0;
    if (address != 0xFFFFFFFF && s_enabled) {
        const PGXPValue* s = memory_shadow(address);
        if (s && live(*s) && (s->flags & (PGXP_VALID_X | PGXP_VALID_Y))) {
            const uint16_t xy = PGXP_VALID_X | PGXP_VALID_Y;
            if ((s->flags & xy) == xy && s->word == word) {
                cx = s->x;
                cy = s->y;
                cz = (s->flags & PGXP_VALID_Z) ? s->z : 0;
                source = 2;
            } else {
                ++s_stats.value_mismatch;
            }
        }
    }
    if (source == 0 && gte_geometry_correction_lookup(word, &cx, &cy)) {
        cz = 0;
        source = 1;
    }
    if (source != 0) {
        if ((cx >> 16) != sx || (cy >> 16) != sy) {
            ++s_stats.trunc_reject;
            source = 0;
        } else if (s_tolerance >= 0.0f) {
            float fx =
                static_cast<float>(static_cast<int64_t>(cx) - static_cast<int64_t>(sx) * 65536) /
                65536.0f;
            float fy =
                static_cast<float>(static_cast<int64_t>(cy) - static_cast<int64_t>(sy) * 65536) /
                65536.0f;
            if (fx > s_tolerance || fy > s_tolerance) {
                ++s_stats.tolerance_reject;
                source = 0;
            }
        }
    }
    if (source == 0) {
        ++s_stats.native;
        if (x) *x = static_cast<int32_t>(static_cast<uint32_t>(sx) << 16);
        if (y) *y = static_cast<int32_t>(static_cast<uint32_t>(sy) << 16);
        if (z) *z = 0;
        return 0;
    }
    ++(source == 2 ? s_stats.dataflow_hit : s_stats.fallback_hit);
    if (cz != 0) ++s_stats.w_valid;
    if (x) *x = cx;
    if (y) *y = cy;
    if (z) *z = cz;
    return source;
}

extern "C" void pgxp_test_seed_gte_sxy(uint32_t index, uint32_t word, int32_t x, int32_t y,
                                       int16_t z, int live_value) {
    if (index > 3) return;
    PGXPValue v = make_screen_value(x, y, z, word);
    v.gen = live_value ? s_gen : 0;
    s_gte[kGteSxy0 + index] = v;
}

extern "C" void pgxp_test_get_gte_sxy(uint32_t index, uint32_t* word, int32_t* x, int32_t* y,
                                      int16_t* z, int* valid) {
    if (index > 3) return;
    const PGXPValue& v = s_gte[kGteSxy0 + index];
    if (word) *word = v.word;
    if (x) *x = v.x;
    if (y) *y = v.y;
    if (z) *z = v.z;
    if (valid) *valid = live(v) && (v.flags & (PGXP_VALID_X | PGXP_VALID_Y)) ? 1 : 0;
}

extern "C" uint32_t pgxp_test_generation(void) {
    return s_gen;
}
extern "C" void pgxp_test_set_generation(uint32_t gen) {
    s_gen = gen;
}
extern "C" int pgxp_test_suppress_depth(void) {
    return s_suppress;
}
extern "C" int pgxp_test_active(void) {
    return g_pgxp_active;
}

namespace {

// The GTE keeps the shadows in step whether or not tracking is on (a register write, a reset or
// a bank load makes them stale before anything enables tracking), so its row goes in as the
// program loads, wherever this file is part of it.
constexpr PsxGteVertexHooks kGteRow = {
    .push_sxy = pgxp_gte_push_sxy,
    .screen_xy = pgxp_get_gte_sxy,
    .reg_written = pgxp_gte_reg_written,
    .invalidate_all = pgxp_invalidate_all,
    .suppress_begin = pgxp_suppress_begin,
    .suppress_end = pgxp_suppress_end,
    .store_reg = pgxp_store_gte_reg,
    .load_word = pgxp_load_precise_word,
};
[[maybe_unused]] const bool kGteRowInstalled = (psx_gte_vertex_hooks_install(&kGteRow), true);

} // namespace
