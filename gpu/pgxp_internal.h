#pragma once
// The shadow tables and the value rules shared by the precise-vertex control and its hooks.
#include "gpu/pgxp.h"

namespace Corvane::GTE::Pgxp {

constexpr uint32_t kHi = 32; // general shadow slots after r0-r31
constexpr uint32_t kLo = 33;

PGXPValue* memory_shadow(uint32_t address); // null: no shadow for this address
PGXPValue& gpr_shadow(uint32_t reg);        // 0-31, kHi, kLo
PGXPValue& gte_shadow(uint32_t reg);        // 0-31
uint32_t generation();
bool cpu_mode();
PGXPStats& stats();
// Puts the hooks in the CPU's enhancement table; done whenever tracking turns on, so the executor
// never meets the plain entries while `g_pgxp_active` is set.
void pgxp_vertex_hooks_install();

inline bool live(const PGXPValue& v) {
    return v.gen == generation();
}

// Live, but nothing valid: the shadow describes w and knows nothing precise about it.
inline void reset(PGXPValue& v, uint32_t w) {
    v = PGXPValue{0, 0, 0, 0, w, generation()};
}

// A live shadow adopts w, losing each component whose half of the word changed.
inline void check(PGXPValue& v, uint32_t w) {
    if (!live(v)) return;
    if (((v.word ^ w) & 0xFFFF) && (v.flags & PGXP_VALID_X))
        v.flags &= ~(PGXP_VALID_X | PGXP_VALID_Z);
    if (((v.word ^ w) & 0xFFFF0000) && (v.flags & PGXP_VALID_Y))
        v.flags &= ~(PGXP_VALID_Y | PGXP_VALID_Z);
    v.word = w;
}

inline bool usable_x(const PGXPValue& v, uint32_t w) {
    return live(v) && (v.flags & PGXP_VALID_X) && ((v.word ^ w) & 0xFFFF) == 0;
}
inline bool usable_y(const PGXPValue& v, uint32_t w) {
    return live(v) && (v.flags & PGXP_VALID_Y) && ((v.word ^ w) & 0xFFFF0000) == 0;
}

// The whole-pixel 16.16 positions of a word's halves.
inline int32_t integer_x(uint32_t w) {
    return static_cast<int32_t>(w << 16);
}
inline int32_t integer_y(uint32_t w) {
    return static_cast<int32_t>(w & 0xFFFF0000);
}

} // namespace Corvane::GTE::Pgxp
