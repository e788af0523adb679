// The GTE's copy of the widescreen squash ratio and the far-depth exceptions to it: suppression
// beyond the far threshold, dome expansion, the depth statistics and the dome probe.
#include <cstdlib>
#include <numeric>

#include "core/enhancement_hooks.h"

#include "core/cpu/gte/gte_internal.h"
#include "core/cpu/gte/gte_side_controls.h"

namespace Corvane::GTE {
namespace {

constexpr int kMaxDomeSites = 32;
constexpr int kDomeProbeEntries = 48;
// Drops the top three address bits, so 0x80012340 and 0xA0012340 both compare as 0x00012340.
constexpr uint32_t kPhysicalMask = 0x1FFFFFFF;

struct DomeProbeEntry {
    uint32_t site;
    uint32_t count;
    uint32_t max_depth;
};

int s_ws_xnum = 1, s_ws_xden = 1;
int s_ws_suppress = 0;
int s_ws_far_threshold = 900;
int s_ws_dome_on = 0;
int s_ws_dome_num = 1, s_ws_dome_den = 1;
uint32_t s_ws_dome_call_sites[kMaxDomeSites];
int s_ws_dome_call_sites_n = 0;
// The minimum starts at the largest int so that the first recorded depth always replaces it.
int s_ws_sz_min = 0x7FFFFFFF, s_ws_sz_max = 0, s_ws_sz_n = 0, s_ws_sz_far = 0;
int s_dome_probe_on = 0, s_dome_probe_thr = 4000;
DomeProbeEntry s_dome_probe[kDomeProbeEntries];

// GTE commands carry no address of the instruction that issued them, so the call site is a
// constant; a configured dome site matches it only if it equals that constant minus 8.
constexpr uint32_t kCurrentCallSite = 0;

// The product is formed in 128 bits, so a large 64-bit coordinate cannot overflow before the
// division, which truncates toward zero.
int64_t scale(int64_t p, int num, int den) {
    __int128 v = static_cast<__int128>(p) * num / den;
    return static_cast<int64_t>(v);
}

void note_depth(int z) {
    if (z < s_ws_sz_min) s_ws_sz_min = z;
    if (z > s_ws_sz_max) s_ws_sz_max = z;
    ++s_ws_sz_n;
}

bool dome_site_matches() {
    // The unsigned subtraction wraps to 0xFFFFFFF8 and the mask leaves 0x1FFFFFF8, the same masked
    // form in which the configured sites are stored.
    uint32_t site = (kCurrentCallSite - 8) & kPhysicalMask;
    for (int i = 0; i < s_ws_dome_call_sites_n; ++i)
        if (s_ws_dome_call_sites[i] == site) return true;
    return false;
}

// A zero count marks a free slot. The search remembers the first free one but keeps looking for an
// existing entry; once the table is full, new sites are dropped and known ones still update.
void dome_probe_record(uint32_t site, int z) {
    DomeProbeEntry* slot = nullptr;
    for (auto& e : s_dome_probe) {
        if (e.count != 0 && e.site == site) {
            slot = &e;
            break;
        }
        if (!slot && e.count == 0) slot = &e;
    }
    if (!slot) return;
    slot->site = site;
    ++slot->count;
    if (static_cast<uint32_t>(z) > slot->max_depth) slot->max_depth = static_cast<uint32_t>(z);
}

} // namespace

// Every setter that changes one of these inputs must call this. Suppression and the far threshold
// are absent because they only steer work that the other settings enable.
void refresh_projection_hooks() {
    g_gte_vertex_flags.ws_projection_hooks =
        s_ws_xnum != s_ws_xden || s_ws_dome_on || s_dome_probe_on || s_ws_dome_call_sites_n != 0;
}

// Squash and dome expansion exclude each other for a vertex. With suppression on and a threshold
// of 900, depth 899 is squashed, while depth 900 keeps its x or gets the dome ratio. During replay
// x is still scaled, but statistics and probe stay untouched.
int64_t ws_project_x(int64_t p, uint16_t sz3) {
    const bool replay = replay_sandbox_active();
    const int z = sz3;
    bool counted = false; // each vertex enters the statistics at most once
    bool squashed = false;
    if (!dome_site_matches()) {
        bool wide = s_ws_xnum != s_ws_xden && !g_gte_enhancement_hooks.ws.present_native_43();
        if (wide && !s_ws_suppress) {
            p = scale(p, s_ws_xnum, s_ws_xden);
            squashed = true;
        } else if (wide) {
            if (!replay) note_depth(z);
            counted = true;
            if (z < s_ws_far_threshold) {
                p = scale(p, s_ws_xnum, s_ws_xden);
                squashed = true;
            } else if (!replay) {
                ++s_ws_sz_far;
            }
        }
    }
    // Reached unsquashed by far vertices under suppression, by matching dome sites, and when no
    // squash ratio is in force.
    if (!squashed && s_ws_dome_on && s_ws_dome_num != s_ws_dome_den &&
        !g_gte_enhancement_hooks.ws.present_native_43()) {
        if (!counted && !replay) note_depth(z);
        if (z >= s_ws_far_threshold) {
            p = scale(p, s_ws_dome_num, s_ws_dome_den);
            if (!counted && !replay) ++s_ws_sz_far;
        }
    }
    if (!replay && s_dome_probe_on && z >= s_dome_probe_thr) dome_probe_record(kCurrentCallSite, z);
    return p;
}

} // namespace Corvane::GTE

using namespace Corvane::GTE;

extern "C" void gte_set_display_aspect(int w, int h) {
    if (w <= 0 || h <= 0) {
        s_ws_xnum = s_ws_xden = 1;
    } else {
        // The ratio is 4:3 divided by the display aspect. For 16:9 this gives 36/48, reduced by
        // the gcd of 12 to 3/4, so an x of 1000 becomes 750.
        long long num = 4LL * h, den = 3LL * w;
        long long g = std::gcd(num, den);
        s_ws_xnum = static_cast<int>(num / g);
        s_ws_xden = static_cast<int>(den / g);
    }
    refresh_projection_hooks();
}

extern "C" int gte_ws_set_suppress(int on) {
    return s_ws_suppress = on ? 1 : 0;
}

extern "C" void gte_ws_set_far_threshold(int threshold) {
    s_ws_far_threshold = threshold;
}

extern "C" int gte_ws_get_far_threshold(void) {
    return s_ws_far_threshold;
}

// Reading also resets the statistics, even when every pointer is null. With no samples the minimum
// is reported as 0 instead of its starting value.
extern "C" void gte_ws_get_sz_stats(int* min, int* max, int* count, int* far_count) {
    if (min) *min = s_ws_sz_n ? s_ws_sz_min : 0;
    if (max) *max = s_ws_sz_max;
    if (count) *count = s_ws_sz_n;
    if (far_count) *far_count = s_ws_sz_far;
    s_ws_sz_min = 0x7FFFFFFF;
    s_ws_sz_max = s_ws_sz_n = s_ws_sz_far = 0;
}

extern "C" int gte_ws_set_dome_expand(int on, int a, int b) {
    s_ws_dome_on = on ? 1 : 0;
    // Accepts only aspects wider than 4:3. For 16:9, 36 < 48 holds and the ratio becomes 48/36,
    // the inverse of the 3/4 squash; 4:3 itself falls back to 1/1, which disables expansion even
    // when switched on.
    if (a > 0 && b > 0 && 4LL * b < 3LL * a) {
        s_ws_dome_num = 3 * a;
        s_ws_dome_den = 4 * b;
    } else {
        s_ws_dome_num = s_ws_dome_den = 1;
    }
    refresh_projection_hooks();
    return s_ws_dome_num;
}

// Replaces the whole list: a null pointer or a count of zero empties it, and addresses past the
// table size are ignored.
extern "C" void gte_ws_configure_dome_sites(const uint32_t* addresses, int count) {
    s_ws_dome_call_sites_n = 0;
    for (int i = 0; addresses && i < count && i < kMaxDomeSites; ++i)
        s_ws_dome_call_sites[s_ws_dome_call_sites_n++] = addresses[i] & kPhysicalMask;
    refresh_projection_hooks();
}

extern "C" void gte_dome_probe(int on, int threshold) {
    s_dome_probe_on = on ? 1 : 0;
    if (threshold > 0) s_dome_probe_thr = threshold;
    // Switching on clears earlier results, while switching off keeps them available for a dump.
    if (on)
        for (auto& e : s_dome_probe)
            e = DomeProbeEntry{};
    refresh_projection_hooks();
}

extern "C" int gte_dome_probe_dump(uint32_t* sites, uint32_t* counts, uint32_t* depths,
                                   int capacity) {
    int n = 0;
    for (const auto& e : s_dome_probe) {
        // Capacity limits the entries written, not the slots scanned, and bounds each non-null
        // output array. The table is left unchanged.
        if (n >= capacity) break;
        if (e.count == 0) continue;
        if (sites) sites[n] = e.site;
        if (counts) counts[n] = e.count;
        if (depths) depths[n] = e.max_depth;
        ++n;
    }
    return n;
}
