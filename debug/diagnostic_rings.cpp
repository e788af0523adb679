/*
 * Keeps three fixed-size rings and a few running stack figures. Writers store at the running total
 * modulo the ring size and then raise that total, which doubles as the number of the next record.
 * Readers of the present and load rings pass a record number, which is checked against the total
 * before the slot is copied out, while the stack ring is turned into JSON as a whole. Resetting
 * the totals makes earlier numbers unreadable until they are used again.
 */
#include "debug/diagnostic_rings.h"

#include "debug/present_stats.h"
#include "core/session_values.h"
#include "gpu/widescreen_debug.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

PresentRecord s_pres_ring[PRESENT_RING_SIZE];
uint64_t s_pres_ring_total = 0;
LoadTransition s_load_transitions[LOAD_TRANSITION_RING_SIZE];
uint64_t s_load_transition_total = 0;

// Record seq is held while it is one of the newest `size` written.
bool held(uint64_t seq, uint64_t total, uint64_t size) {
    // The first test keeps the unsigned subtraction from wrapping. With total 5000 and size 4096
    // the oldest held record is 904.
    return seq < total && total - seq <= size;
}

// Appends to buf like snprintf but never moves past the buffer's end, so a short buffer yields
// a truncated, terminated text and an honest length.
void append(char* buf, int size, int& pos, const char* fmt, unsigned a = 0, unsigned b = 0,
            unsigned c = 0, unsigned d = 0, unsigned e = 0) {
    if (pos >= size - 1) return;
    // A format may use fewer than the five values, as printf ignores the surplus. n is the length
    // of the full text, so it can exceed the room left.
    const int n = std::snprintf(buf + pos, static_cast<size_t>(size - pos), fmt, a, b, c, d, e);
    if (n > 0) pos = std::min(pos + n, size - 1);
}

} // namespace

extern "C" {

uint32_t g_stack_frame_now = 0, g_stack_used_now_kb = 0, g_stack_used_max_kb = 0;
StackProfSample g_stack_prof[STACK_PROF_SAMPLES];
uint32_t g_stack_prof_seq = 0;

void stack_profile_note(uint64_t frame, uint32_t used_kb) {
    g_stack_frame_now = static_cast<uint32_t>(frame);
    g_stack_used_now_kb = used_kb;
    g_stack_used_max_kb = std::max(g_stack_used_max_kb, used_kb);
    // Frame 256 adds a sample; frame 300 only updates the current and highest figures.
    if (frame % STACK_PROF_STRIDE == 0) {
        g_stack_prof[g_stack_prof_seq % STACK_PROF_SAMPLES] = {g_stack_frame_now, used_kb};
        ++g_stack_prof_seq;
    }
}

int stack_profile_json(char* buf, int size) {
    if (!buf || size <= 0) return 0;
    buf[0] = '\0';
    const uint32_t count = std::min<uint32_t>(g_stack_prof_seq, STACK_PROF_SAMPLES);
    int pos = 0;
    // The format is a literal; the arguments are all unsigned.
    append(buf, size, pos,
           "{\"now\":{\"f\":%u,\"kb\":%u},\"max_kb\":%u,\"stride\":%u,\"count\":%u,\"samples\":[",
           g_stack_frame_now, g_stack_used_now_kb, g_stack_used_max_kb, STACK_PROF_STRIDE, count);
    // After 600 samples count is 512 and first is 88, so the output runs from the oldest held
    // sample to the newest.
    const uint32_t first = g_stack_prof_seq - count;
    // The longest sample takes 33 characters, so 48 free bytes also leave room for the closing
    // brackets and the terminator. A list cut short here still closes properly, though count gives
    // the number held, not the number listed.
    for (uint32_t i = 0; i < count && size - pos >= 48; ++i) {
        const StackProfSample& s = g_stack_prof[(first + i) % STACK_PROF_SAMPLES];
        append(buf, size, pos, i == 0 ? "{\"f\":%u,\"kb\":%u}" : ",{\"f\":%u,\"kb\":%u}", s.frame,
               s.kb);
    }
    append(buf, size, pos, "]}");
    return pos;
}

// Returns a pointer into the ring, so the caller's corrections land in the stored record. The
// 4096th commit after this one reuses the slot.
PresentRecord* present_ring_commit(int kind, int display_width, int display_height,
                                   int present_width) {
    PresentRecord* r = &s_pres_ring[s_pres_ring_total % PRESENT_RING_SIZE];
    std::memset(r, 0, sizeof *r);
    r->frame = static_cast<uint32_t>(psx_frame_count());
    r->display_width = static_cast<uint16_t>(display_width);
    r->display_height = static_cast<uint16_t>(display_height);
    r->present_width = static_cast<uint16_t>(present_width);
    r->kind = static_cast<uint8_t>(kind);
    // What the widescreen layer decided and counted for this frame.
    WidescreenDebugInfo ws;
    gpu_ws_get_debug(&ws);
    r->wide_extra = static_cast<uint16_t>(std::clamp(ws.native_wide_extra, 0, 65535));
    r->ws_game_mode = ws.game_mode ? 1 : 0;
    r->ws_present_43 = ws.present_native_43 ? 1 : 0;
    // Signed 64-bit arithmetic allows a negative difference; one outside 32 bits, in either
    // direction, is stored as 0x7FFFFFFF.
    const int64_t since =
        static_cast<int64_t>(ws.cur_frame) - static_cast<int64_t>(ws.last_tag_frame);
    r->frames_since_tag =
        since >= INT32_MIN && since <= INT32_MAX ? static_cast<int32_t>(since) : 0x7FFFFFFF;
    // Clamped rather than cut: 70000 becomes 65535, where a bare cast would give 4464.
    r->ws_gte_verts = static_cast<uint16_t>(std::min<uint32_t>(ws.gte_verts, 65535));
    r->ws_ovh_prev = static_cast<uint16_t>(std::min<uint32_t>(ws.ovh_prims, 65535));
    ++s_pres_ring_total;
    return r;
}

uint64_t present_ring_total(void) {
    return s_pres_ring_total;
}

int present_ring_get(uint64_t seq, PresentRecord* out) {
    if (!out || !held(seq, s_pres_ring_total, PRESENT_RING_SIZE)) return 0;
    *out = s_pres_ring[seq % PRESENT_RING_SIZE];
    return 1;
}

void load_transition_commit(uint64_t frame, uint32_t ms, uint32_t load_run, int data_read,
                            int loading, int turbo) {
    // Each field is assigned below, so the reused slot needs no clearing.
    LoadTransition& r = s_load_transitions[s_load_transition_total % LOAD_TRANSITION_RING_SIZE];
    r.frame = static_cast<uint32_t>(frame);
    r.ms = ms;
    r.load_run = static_cast<uint16_t>(std::min<uint32_t>(load_run, 65535));
    r.data_read = data_read ? 1 : 0;
    r.loading = loading ? 1 : 0;
    r.turbo = turbo ? 1 : 0;
    ++s_load_transition_total;
}

uint64_t load_transition_total(void) {
    return s_load_transition_total;
}

int load_transition_get(uint64_t seq, LoadTransition* out) {
    if (!out || !held(seq, s_load_transition_total, LOAD_TRANSITION_RING_SIZE)) return 0;
    *out = s_load_transitions[seq % LOAD_TRANSITION_RING_SIZE];
    return 1;
}

// A pointer from present_ring_commit should not be used past this call, since its slot is emptied
// and numbering restarts at 0.
void diagnostic_rings_reset(void) {
    g_stack_frame_now = g_stack_used_now_kb = g_stack_used_max_kb = 0;
    std::memset(g_stack_prof, 0, sizeof g_stack_prof);
    g_stack_prof_seq = 0;
    std::memset(s_pres_ring, 0, sizeof s_pres_ring);
    s_pres_ring_total = 0;
    std::memset(s_load_transitions, 0, sizeof s_load_transitions);
    s_load_transition_total = 0;
}

} // extern "C"
