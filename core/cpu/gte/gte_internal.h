#pragma once
// What the GTE's own files share: the replay sandbox and the side controls the perspective
// transform consults.
#include <cstdint>

namespace Corvane::GTE {

// The switches every projected vertex tests, one record so that their owners set them and the
// transform reads them without a call (a table of functions here would cost a call per vertex).
struct GteVertexFlags {
    // 1 while a verification replay re-runs a command: no trace may be left outside the bank.
    uint8_t replay_sandbox;
    // 1 while any projection control can change a vertex or wants to see it (ratio not 1/1,
    // dome, dome sites, probe); kept by the setters so the common case costs one test.
    uint8_t ws_projection_hooks;
    // 1 while the geometry cache records (enabled, allocated, no speculation open).
    uint8_t geom_recording;
};
extern GteVertexFlags g_gte_vertex_flags;

inline bool replay_sandbox_active() {
    return g_gte_vertex_flags.replay_sandbox != 0;
}

// Horizontal widening of the projected x product P (IR1 times the quotient, before OFX) of a
// vertex at depth sz3, with the depth statistics and dome probe it feeds.
int64_t ws_project_x(int64_t p, uint16_t sz3);

// Remembers the precise 16.16 position behind the integer screen position (sx, sy).
void geometry_record(int32_t sx, int32_t sy, int32_t x, int32_t y);

// Ages the geometry cache (deferred to the end of an open speculative span).
void geometry_timeline_invalidate();

} // namespace Corvane::GTE
