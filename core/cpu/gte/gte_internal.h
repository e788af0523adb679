#pragma once
// What the GTE's own files share.
#include <cstdint>

namespace Corvane::GTE {

// Every projected vertex tests these: one record read without a call.
struct GteVertexFlags {
    uint8_t replay_sandbox;
    // Any projection control that can change or wants to see a vertex (ratio not 1/1, dome,
    // dome sites, probe).
    uint8_t ws_projection_hooks;
    // Enabled, allocated, no speculation open.
    uint8_t geom_recording;
};
extern GteVertexFlags g_gte_vertex_flags;

inline bool replay_sandbox_active() {
    return g_gte_vertex_flags.replay_sandbox != 0;
}

// P is IR1 times the quotient, before OFX.
int64_t ws_project_x(int64_t p, uint16_t sz3);

void geometry_record(int32_t sx, int32_t sy, int32_t x, int32_t y);

// Deferred to the end of an open speculative span.
void geometry_timeline_invalidate();

} // namespace Corvane::GTE
