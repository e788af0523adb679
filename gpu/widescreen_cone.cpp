// Aspect-cone cull sites. The game culls an object when it leaves its view cone; in a wide frame
// the cone is widened by the x margin, the decision is remembered per object so that objects at
// the edge do not flicker, and no object is kept when its queue is nearly full. Reads of game
// memory are side-effect-free peeks.
#include "gpu/widescreen_cone.h"

#include "core/session_values.h"
#include "gpu/widescreen_config.h"
#include "gpu/widescreen_cull.h"
#include "gpu/widescreen_setup.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Holds the totals over all sites, the queue high-water marks and wide_latched, which records that
// s_state may hold decisions from a wide frame.
WsAspectCone s_cone;

// An entry unused for more than kStaleFrames may be taken over by another object. kStates is a
// power of two, so the probe index stays continuous if the hash sum wraps.
constexpr uint32_t kMaxSites = 64, kStates = 512, kProbes = 8, kStaleFrames = 120;

// Describes one of the game's object queues: the guest address of its fill count, its capacity,
// and a bit per object type it takes.
struct Queue {
    uint32_t count_addr, capacity, type_mask;
};
// The last decision for one object at one site. An object of 0 marks a free slot, which is what
// clear_state() leaves behind.
struct ObjectState {
    uint32_t site, object, frame;
    uint8_t visible;
};

AspectConeSite s_sites[kMaxSites];
uint32_t s_site_n = 0;
uint32_t s_forward_addr = 0, s_type_offset = 0, s_hysteresis = 0, s_reserve = 0;
Queue s_queues[3];
ObjectState s_state[kStates];

uint32_t frame_now() {
    return uint32_t(psx_frame_count());
}

// Reads the aligned word and picks the half by address bit 1, then sign-extends it.
int32_t peek_s16(uint32_t address) {
    const uint32_t w = psx_ws_peek_word(address & ~3u);
    return int16_t(uint16_t(w >> ((address & 2) * 8)));
}

uint32_t peek_u16(uint32_t address) {
    return uint16_t(peek_s16(address));
}

uint32_t peek_u8(uint32_t address) {
    return (psx_ws_peek_word(address & ~3u) >> ((address & 3) * 8)) & 0xFF;
}

void clear_state() {
    std::memset(s_state, 0, sizeof s_state);
}

AspectConeSite* find_site(uint32_t address) {
    const uint32_t a = address & 0x1FFFFFFF;
    for (uint32_t i = 0; i < s_site_n; ++i)
        if (s_sites[i].address == a) return &s_sites[i];
    return nullptr;
}

// Finds or creates the entry in a hash table with at most 8 probes. The result is never null: when
// all probed slots are in use, the one idle longest is overwritten, and that object merely loses
// its remembered visibility.
ObjectState& state_for(uint32_t site, uint32_t object) {
    const uint32_t h = ((object >> 2) * 433u) ^ ((site >> 2) * 119u);
    const uint32_t now = frame_now();
    ObjectState* oldest = nullptr;
    for (uint32_t k = 0; k < kProbes; ++k) {
        ObjectState& e = s_state[(h + k) % kStates];
        if (e.site == site && e.object == object) {
            e.frame = now;
            return e;
        }
        // A new entry starts as not visible, so an object cannot gain the hysteresis band before
        // it has been kept once.
        if (e.object == 0 || now - e.frame > kStaleFrames) {
            e = ObjectState{site, object, now, 0};
            return e;
        }
        // The signed difference orders frames correctly even when the counter wraps.
        if (!oldest || int32_t(e.frame - oldest->frame) < 0) oldest = &e;
    }
    *oldest = ObjectState{site, object, now, 0};
    return *oldest;
}

// 1 when the object's queue is too full to keep one more object.
bool queue_refuses(uint32_t object) {
    // Without an object there is no type to read, so it is not kept beyond the inner cone.
    if (object == 0) return true;
    const uint32_t type = peek_u8(object + s_type_offset);
    // The type masks have 32 bits; a higher type belongs to no queue and is not limited.
    if (type >= 32) return false;
    for (const Queue& q : s_queues) {
        // The first queue whose mask holds the type decides alone.
        if (!(q.type_mask & (1u << type))) continue;
        if (q.capacity == 0 || q.count_addr == 0) return false;
        // With capacity 100 and reserve 10 objects are refused from a count of 90. A reserve above
        // the capacity gives limit 0 and refuses all.
        const uint32_t limit = s_reserve > q.capacity ? 0 : q.capacity - s_reserve;
        return peek_u16(q.count_addr) >= limit;
    }
    return false;
}

} // namespace

extern "C" WsAspectCone* ws_aspect_cone(void) {
    return &s_cone;
}

extern "C" {

void gpu_ws_set_aspect_cone(const uint32_t* addresses, const uint32_t* expected,
                            const uint32_t* cosine_thresholds, const uint32_t* object_regs,
                            const uint32_t* x_regs, const uint32_t* z_regs, const uint32_t* y_regs,
                            const uint32_t* queue_guards, uint32_t count, uint32_t forward_addr,
                            uint32_t object_type_offset, uint32_t hysteresis_pixels,
                            uint32_t queue_reserve, const uint32_t* queue_count_addrs,
                            const uint32_t* queue_capacities, const uint32_t* queue_type_masks) {
    std::memset(s_sites, 0, sizeof s_sites);
    // Both arrays are required; without either one no site is set. The other arrays are optional
    // and fall back to the defaults below.
    s_site_n = addresses && expected ? std::min(count, kMaxSites) : 0;
    for (uint32_t i = 0; i < s_site_n; ++i) {
        AspectConeSite& s = s_sites[i];
        s.address = addresses[i] & 0x1FFFFFFF;
        s.expected = expected[i];
        s.cosine = cosine_thresholds ? int32_t(cosine_thresholds[i]) : 0;
        // The mask keeps register numbers within the 32 entries of gpr.
        s.object_reg = object_regs ? uint8_t(object_regs[i] & 31) : 0;
        s.x_reg = x_regs ? uint8_t(x_regs[i] & 31) : 0;
        s.y_reg = y_regs ? uint8_t(y_regs[i] & 31) : 0;
        s.z_reg = z_regs ? uint8_t(z_regs[i] & 31) : 0;
        s.queue_guard = queue_guards ? uint8_t(queue_guards[i] ? 1 : 0) : 1;
    }
    s_forward_addr = forward_addr;
    s_type_offset = std::min(object_type_offset, 65535u);
    s_hysteresis = std::min(hysteresis_pixels, 256u);
    s_reserve = std::min(queue_reserve, 256u);
    for (int q = 0; q < 3; ++q)
        s_queues[q] = Queue{queue_count_addrs ? queue_count_addrs[q] : 0,
                            queue_capacities ? queue_capacities[q] : 0,
                            queue_type_masks ? queue_type_masks[q] : 0};
    // Remembered decisions and counters belong to the old sites, so both start afresh.
    clear_state();
    s_cone = WsAspectCone{};
    ws_interp_hooks_refresh();
}

uint32_t gpu_ws_aspect_cone_site_count(void) {
    return s_site_n;
}

// Tests a point relative to the viewer against a cone of square section. The forward vector is
// fixed point with 4096 as 1.0, and the cosine of the half angle is in 1024ths. Only the sideways
// limit grows with widen.
int psx_ws_aspect_cone_contains(double px, double py, double pz, double fx, double fy, double fz,
                                int32_t cosine, int32_t widen) {
    if (cosine < 1 || cosine > 1023 || widen < 0) return 0;
    // Horizontal length of the forward vector. Looking straight up or down leaves no sideways
    // direction, and the divisions by l below would fail.
    const double l = std::sqrt(fx * fx + fy * fy);
    if (l < 1) return 0;
    const double depth = (fx * px + fy * py + fz * pz) / 4096.0;
    if (depth <= 0) return 0;
    const double k = cosine / 1024.0;
    // Tangent from cosine: 512 gives k = 0.5 and t = 1.732, so the cone reaches 1.732 units out
    // per unit of depth.
    const double t = std::sqrt((1 - k * k) / (k * k));
    const double vertical = (fz * (fx * px + fy * py) - l * l * pz) / (4096.0 * l);
    if (std::fabs(vertical) > depth * t) return 0;
    const double lateral = (fy * px - fx * py) / l;
    // 160 is half of a 320-pixel screen. A widen of 53 scales the limit by 213 / 160, about 1.33.
    return std::fabs(lateral) <= depth * t * (160.0 + widen) / 160.0 ? 1 : 0;
}

// Returns 0 to keep the object and 1 to cull it, as plain does. The order of the tests matters:
// the game's own keep, the inner cone, the wide cone with hysteresis, and last the queue guard.
int32_t psx_ws_aspect_cone_result(uint32_t site_address, int32_t plain, uint32_t object, int32_t x,
                                  int32_t y, int32_t z) {
    AspectConeSite* site = find_site(site_address);
    if (!site) return plain;
    ++s_cone.calls;
    ++site->calls;
    int32_t m = 0;
    if (!psx_ws_cull_margin(&m) || m <= 0) {
        ++s_cone.identity_43;
        ++site->identity;
        // Leaving wide mode drops the remembered decisions once, so the next wide frame does not
        // start from old ones.
        if (s_cone.wide_latched) {
            clear_state();
            s_cone.wide_latched = 0;
        }
        return plain;
    }
    s_cone.wide_latched = 1;
    for (int q = 0; q < 3; ++q)
        if (s_queues[q].count_addr != 0)
            s_cone.queue_highwater[q] =
                std::max(s_cone.queue_highwater[q], peek_u16(s_queues[q].count_addr));
    ObjectState& e = state_for(site->address, object);
    // An object the game keeps is never culled here, not even with a full queue.
    if (plain == 0) {
        e.visible = 1;
        ++s_cone.vanilla_keep;
        ++site->vanilla_keep;
        return 0;
    }
    const double fx = peek_s16(s_forward_addr), fy = peek_s16(s_forward_addr + 2),
                 fz = peek_s16(s_forward_addr + 4);
    // The inner cone stops short of the full margin by the guard pixels. Objects inside it are
    // kept without asking the queue.
    const int32_t inner = std::max(m - ws_config()->cull_guard_pixels, 0);
    if (psx_ws_aspect_cone_contains(x, y, z, fx, fy, fz, site->cosine, inner)) {
        ++s_cone.visible_keep;
        ++site->visible_keep;
        e.visible = 1;
        return 0;
    }
    // A new object must come inside margin m, while a visible one may drift further before it
    // goes. With m = 53 and hysteresis 16 it enters at 53 and leaves beyond 69.
    const bool in_wide = psx_ws_aspect_cone_contains(x, y, z, fx, fy, fz, site->cosine, m);
    if (!in_wide && !(e.visible && psx_ws_aspect_cone_contains(x, y, z, fx, fy, fz, site->cosine,
                                                               m + int32_t(s_hysteresis)))) {
        e.visible = 0;
        ++s_cone.outside_reject;
        ++site->outside_reject;
        return 1;
    }
    // Only the outer band gets here, so a crowded queue gives up objects at the edge first.
    if (site->queue_guard && queue_refuses(object)) {
        e.visible = 0;
        ++s_cone.queue_reject;
        ++site->queue_reject;
        return 1;
    }
    e.visible = 1;
    if (in_wide) {
        ++s_cone.guard_keep;
        ++site->guard_keep;
    } else {
        ++s_cone.hysteresis_keep;
        ++site->hysteresis_keep;
    }
    return 0;
}

int psx_ws_aspect_cone_site(const uint32_t* gpr, uint32_t address, uint32_t word, int32_t plain,
                            int32_t* out) {
    const AspectConeSite* site = find_site(address);
    // The instruction word must match the expected one, so a site is ignored while other code
    // occupies its address. A word of 0 skips this check.
    if (!site || (word != 0 && site->expected != word)) return 0;
    // A null out only asks whether the site applies; no counter or state changes.
    if (out) {
        const auto s16 = [](uint32_t v) { return int32_t(int16_t(uint16_t(v))); };
        *out =
            psx_ws_aspect_cone_result(address, plain, gpr[site->object_reg], s16(gpr[site->x_reg]),
                                      s16(gpr[site->y_reg]), s16(gpr[site->z_reg]));
    }
    return 1;
}

// out needs room for 18 words: the address in word 0 and eight 64-bit counters from word 2 on.
// Word 1 is not written.
int gpu_ws_get_aspect_cone_site_debug(uint32_t address, uint32_t* out) {
    const AspectConeSite* site = find_site(address);
    if (!site || !out) return 0;
    out[0] = site->address | 0x80000000u;
    const uint64_t counters[8] = {site->calls,          site->identity,    site->vanilla_keep,
                                  site->visible_keep,   site->guard_keep,  site->hysteresis_keep,
                                  site->outside_reject, site->queue_reject};
    // Copied bytewise because a uint32_t buffer need not be aligned for 64-bit values.
    std::memcpy(out + 2, counters, sizeof counters);
    return 1;
}

} // extern "C"
