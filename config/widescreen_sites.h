#pragma once
// The game-code sites of the [widescreen] tables of game.toml: instructions the widescreen
// layer checks and rewrites. Addresses are kept as written; duplicates are found by physical
// address.
#include <cstdint>

namespace CorvaneV4 {

// [[widescreen.signed_x_bound]]: a LUI holding a signed screen-x bound.
struct WidescreenSignedBoundSite {
    uint32_t address = 0;
    uint32_t expected = 0;
};

// [[widescreen.cull.keep]]: a set-on-less-than compare whose result is forced.
struct WidescreenCullKeepSite {
    uint32_t address = 0;
    uint32_t expected = 0; // SLT, SLTU, SLTI or SLTIU
    uint32_t result = 0;   // 0 or 1
};

// [[widescreen.cull.angle]]: an ADDI/ADDIU rt,$zero,imm loading a cull angle.
struct WidescreenAngleSite {
    uint32_t address = 0;
    uint32_t expected = 0;
};

// [[widescreen.cull.aspect_cone.sites]]: a signed compare of the aspect-cone cull routine.
struct WidescreenAspectConeSite {
    uint32_t address = 0;
    uint32_t expected = 0; // SLT or SLTI
    uint32_t cosine_threshold = 0;
    uint32_t object_reg = 0xFFFFFFFF;
    uint32_t x_reg = 0xFFFFFFFF;
    uint32_t z_reg = 0xFFFFFFFF;
    uint32_t y_reg = 0xFFFFFFFF;
    bool queue_guard = true;
};

} // namespace CorvaneV4
