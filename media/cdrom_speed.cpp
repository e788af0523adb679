// How fast the drive runs: the divisor (real time until the game's own code starts), the instant
// rate, warm routes for known sequences of positions, and the cap on long waits after a load.
#include "core/dma.h"
#include "core/event_queue.h"
#include "config/env_switch.h"
#include "core/util/log.h"
#include "media/cdrom_internal.h"

#include <cstdio>
#include <cstdlib>

// Sets how fast the drive runs and shortens its waits in two situations. A warm route is a
// registered list of positions: a seek target equal to its arming position arms it, its first
// entry makes it active, and while it is active its own rate is handed out. A savestate load opens
// a window of vblanks in which long waits are cut, once at the load and again at each vblank.
// Route progress lives in g_warm; the caps edit delays and due times in g_cd and then reschedule
// the drive's event.
int32_t g_disc_speed_divisor = 1;
int32_t g_game_divisor = 1;
// Savestates carry this value, and a load refuses one outside 1 to 4096, the same range clamp_rate
// enforces.
int32_t g_instant_max_per_frame = 32;

namespace cdrom {

WarmRouteState g_warm;
// Vblanks left in the window after a load; 0 means the waits are no longer cut.
int32_t g_savestate_cd_boost_vblanks = 0;

namespace {

constexpr int kMaxRoutes = 16;
constexpr int kMaxRouteEntries = 64;
constexpr int32_t kPostLoadCap = 4096;
constexpr int kPostLoadVblanks = 180;

int clamp_rate(int rate) {
    return rate < 1 ? 1 : (rate > 4096 ? 4096 : rate);
}

// Forgets the position within a route but keeps the routes, the enabled flag and the counters. -1
// stands for no position and no route, which is why active_route_valid tests for an index of at
// least 0.
void reset_route_progress() {
    g_warm.armed = 0;
    g_warm.armed_lba = -1;
    g_warm.active = 0;
    g_warm.active_index = -1;
    g_warm.next = 0;
    g_warm.last_lba = -1;
}

bool active_route_valid() {
    return g_warm.active_index >= 0 && g_warm.active_index < g_warm.count;
}

// Cuts each wait to at most kPostLoadCap cycles from now: a response due in 100000 cycles becomes
// due in 4096, one due in 3000 stays. Waits that begin later in the window are caught by the next
// vblank's call.
void apply_caps(bool verbose) {
    const uint64_t t = now();
    if (g_cd.pending.active && g_cd.pending.due > t + kPostLoadCap) {
        if (verbose)
            std::fprintf(stderr, "cdrom: savestate clamped pending cmd=0x%02X delay %d -> %d\n",
                         g_cd.pending.cmd, int(g_cd.pending.due - t), kPostLoadCap);
        g_cd.pending.due = t + kPostLoadCap;
    }
    // Reads that feed an XA stream keep their delay, so the audio is not delivered early.
    if (g_cd.reading && !g_cd.xa_stream_active && g_cd.read_delay > kPostLoadCap) {
        if (verbose)
            std::fprintf(stderr, "cdrom: savestate clamped read_delay %d -> %d\n", g_cd.read_delay,
                         kPostLoadCap);
        g_cd.read_delay = kPostLoadCap;
        // The delay and its due time describe the same wait and have to move together.
        g_cd.timing_next_due = t + kPostLoadCap;
    }
    if (g_cd.irq_present_due > t + kPostLoadCap) g_cd.irq_present_due = t + kPostLoadCap;
    // The due times may have moved earlier, so the event queue has to look at them again.
    psx_event_reschedule(PSX_EVENT_CDROM);
}

} // namespace

void clear_warm_routes() {
    g_warm = WarmRouteState{};
    reset_route_progress();
}

// Leaves *rate untouched when it returns false, so the caller needs a rate of its own.
bool warm_route_active_rate(int32_t* rate) {
    if (!g_warm.active) return false;
    *rate = active_route_valid() ? g_warm.routes[g_warm.active_index].rate : 32;
    return true;
}

// A waiting data-ready holds the drive in any case; a raised interrupt flag holds it only while no
// CD-ROM DMA transfer is running.
bool warm_route_hold() {
    return g_warm.active &&
           (g_cd.pending_dataready || (g_cd.irq_flag != 0 && !dma_cdrom_transfer_active()));
}

// Follows the game's seek targets. With a route armed by 100 and entries 200, 300, target 100 arms
// it, 200 activates it with next = 1, and 300 moves next to 2. Arming positions are tested first,
// so one of them restarts the sequence even in the middle of a route.
void warm_route_on_setloc(int32_t target) {
    if (!g_warm.configured || !g_warm.enabled) return;
    for (int i = 0; i < g_warm.count; ++i)
        if (g_warm.routes[i].arm_lba == target) {
            // The reset clears armed and active alike, so the new state is written after it.
            reset_route_progress();
            g_warm.armed = 1;
            g_warm.armed_lba = target;
            g_warm.last_lba = target;
            return;
        }
    if (g_warm.active) {
        // Seeking to the same position again neither advances the route nor breaks it.
        if (target == g_warm.last_lba) return;
        if (active_route_valid() && g_warm.next < g_warm.routes[g_warm.active_index].count &&
            target == g_warm.routes[g_warm.active_index].lbas[g_warm.next]) {
            g_warm.last_lba = target;
            g_warm.next++;
        } else {
            reset_route_progress();
            g_warm.mismatches++;
        }
        return;
    }
    if (!g_warm.armed) return;
    // Routes may share an arming position; the first entry tells them apart, and the earliest
    // registered one wins a tie.
    for (int i = 0; i < g_warm.count; ++i)
        if (g_warm.routes[i].arm_lba == g_warm.armed_lba && g_warm.routes[i].lbas[0] == target) {
            reset_route_progress();
            g_warm.active = 1;
            g_warm.active_index = i;
            g_warm.next = 1;
            g_warm.last_lba = target;
            g_warm.matches++;
            return;
        }
    g_warm.armed = 0;
    g_warm.armed_lba = -1;
    g_warm.mismatches++;
}

} // namespace cdrom

using namespace cdrom;

extern "C" void cdrom_set_speed(int divisor) {
    g_disc_speed_divisor = divisor;
}

// Takes effect at the next cdrom_notify_game_started, which copies it over the divisor in use.
extern "C" void cdrom_set_game_speed(int divisor) {
    g_game_divisor = divisor;
}

extern "C" void cdrom_notify_game_started(void) {
    g_disc_speed_divisor = g_game_divisor;
}

extern "C" void cdrom_set_instant_rate(int rate) {
    g_instant_max_per_frame = clamp_rate(rate);
}

extern "C" int cdrom_get_instant_rate(void) {
    return g_instant_max_per_frame;
}

// Bad arguments or a full table are ignored silently. An empty list is refused because matching
// reads lbas[0], and a negative arming position because -1 means none. Registering also turns
// routes back on and drops progress.
extern "C" void cdrom_register_warm_route(int arm_lba, const uint32_t* lbas, uint32_t count,
                                          int rate) {
    if (g_warm.count >= kMaxRoutes || count == 0 || count > kMaxRouteEntries || arm_lba < 0 ||
        !lbas)
        return;
    WarmRoute& r = g_warm.routes[g_warm.count++];
    r = WarmRoute{};
    r.arm_lba = arm_lba;
    for (uint32_t i = 0; i < count; ++i)
        r.lbas[i] = int32_t(lbas[i]);
    r.count = int32_t(count);
    r.rate = clamp_rate(rate);
    g_warm.configured = 1;
    g_warm.enabled = 1;
    reset_route_progress();
}

extern "C" void cdrom_warm_route_set_enabled(int enabled) {
    // A route holds the drive back or lets it go.
    const PsxEventRescheduleOnExit moved{PSX_EVENT_BIT(PSX_EVENT_CDROM)};
    g_warm.enabled = enabled != 0;
    if (!enabled) reset_route_progress();
}

// Writes bare members without the enclosing braces, which the caller has to add. With no active
// route, the arming position, entry count and rate shown are those of the first registered route.
extern "C" void cdrom_warm_route_stats_json(char* buffer, uint32_t size) {
    if (!buffer || size == 0) return;
    const WarmRoute* r = active_route_valid() ? &g_warm.routes[g_warm.active_index]
                         : g_warm.count > 0   ? &g_warm.routes[0]
                                              : nullptr;
    std::snprintf(buffer, size,
                  "\"configured\":%d,\"enabled\":%d,\"armed\":%d,\"active\":%d,\"routes\":%d,"
                  "\"active_route\":%d,\"arm_lba\":%d,\"route_entries\":%d,\"next_entry\":%d,"
                  "\"rate\":%d,\"matches\":%llu,\"mismatches\":%llu,\"sectors\":%llu,"
                  "\"consumer_waits\":%llu,\"consumer_wait_cycles\":%llu",
                  g_warm.configured, g_warm.enabled, g_warm.armed, g_warm.active, g_warm.count,
                  g_warm.active ? g_warm.active_index : -1, r ? r->arm_lba : -1, r ? r->count : 0,
                  g_warm.next, r ? r->rate : 0, (unsigned long long)g_warm.matches,
                  (unsigned long long)g_warm.mismatches, (unsigned long long)g_warm.sectors,
                  (unsigned long long)g_warm.consumer_waits,
                  (unsigned long long)g_warm.consumer_wait_cycles);
}

extern "C" void cdrom_apply_savestate_delay_caps(int verbose) {
    apply_caps(verbose != 0);
}

extern "C" void cdrom_accelerate_after_savestate(void) {
    g_savestate_cd_boost_vblanks = kPostLoadVblanks;
    // Read at every call, so a probe can be switched on for one load.
    const char* probe = psx_env_live("PSX_POST_LOAD_PROBE");
    const bool verbose = psx_switch_truth(probe, 0);
    if (verbose)
        std::fprintf(stderr, "cdrom: savestate boost armed for %d vblanks (delay cap %d)\n",
                     kPostLoadVblanks, kPostLoadCap);
    if (probe)
        cdrom_apply_savestate_delay_caps(verbose);
    else
        apply_caps(false);
}

// Caps first and counts down after, so the last of the 180 vblanks is still covered.
extern "C" void cdrom_savestate_boost_vblank(void) {
    if (g_savestate_cd_boost_vblanks <= 0) return;
    apply_caps(false);
    g_savestate_cd_boost_vblanks--;
}

// Tells whether, inside the window, the drive still has a response to come or a read under way
// that is not an XA stream.
extern "C" int cdrom_savestate_cd_wait_active(void) {
    if (g_savestate_cd_boost_vblanks <= 0) return 0;
    const bool response_ahead = g_cd.pending.active && g_cd.pending.due > now();
    return response_ahead || (g_cd.reading && !g_cd.xa_stream_active);
}

extern "C" int cdrom_savestate_boost_vblanks_remaining(void) {
    return g_savestate_cd_boost_vblanks;
}
