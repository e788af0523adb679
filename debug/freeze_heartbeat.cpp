#include "debug/freeze_heartbeat.h"

#include "core/cpu/cycle_clock.h"
#include "core/cpu/dirty_ram_interp.h"
#include "core/cpu/dispatcher.h"
#include "core/cpu/game_unit.h"
#include "core/cpu/exception_entry.h"
#include "core/cpu/generated_contract.h"
#include "core/interrupts.h"
#include "core/io_dispatch.h"
#include "core/timers.h"
#include "core/cpu/traps.h"
#include "debug/debug_server_status.h"
#include "trace/diagnostics_files.h"
#include "trace/fatal_halt.h"
#include "debug/freeze_dump.h"
#include "debug/json_out.h"
#include "debug/machine_view.h"
#include "core/session_values.h"
#include "input/sio.h"
#include "platform/atomic_file.h"
#include "platform/crash_signals.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr const char* kHeartbeatPath = "psx_freeze_heartbeat.json";
constexpr int kWedgeLookback = 19;
constexpr uint64_t kStormPerFrame = 20000;
constexpr uint64_t kSlowFrames = 10;
constexpr size_t kFatalCap = 383;

// A window whose samples span at least twice its nominal time (the watchdog's own sleeps ran
// late), or in which the emulation thread waited for a CPU a quarter of the time, is a starved
// machine: a run still advancing there is slow, not frozen.
constexpr uint64_t kWindowMs = uint64_t(kWedgeLookback) * HEARTBEAT_PERIOD_MS;
constexpr uint64_t kLateFactor = 2;
constexpr uint64_t kStarvedWaitShare = 4; // 1/4 of the window

uint64_t real_monotonic_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

std::atomic<long> s_emu_tid{0};

// The second field of the thread's schedstat: nanoseconds spent on a run queue, waiting.
uint64_t real_emu_wait_ns() {
    const long tid = s_emu_tid.load();
    if (tid <= 0) return 0;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%ld/schedstat", tid);
    FILE* f = std::fopen(path, "r");
    if (!f) return 0;
    unsigned long long running = 0, waiting = 0;
    const int n = std::fscanf(f, "%llu %llu", &running, &waiting);
    std::fclose(f);
    return n == 2 ? uint64_t(waiting) : 0;
}

std::atomic<bool> s_started{false};
std::atomic<int (*)(void)> s_loading_probe{nullptr};
std::atomic<bool> s_fatal_dumped{false};
std::atomic<int> s_pauses{0};
std::atomic<uint64_t> s_window_id{0};
std::atomic<uint64_t (*)(void)> s_monotonic_ms{real_monotonic_ms};
std::atomic<uint64_t (*)(void)> s_emu_wait_ns{real_emu_wait_ns};
HeartbeatSample s_ring[HEARTBEAT_RING_SIZE];
int s_head = 0, s_count = 0;
// Samples in a row, ending with the newest, taken while the guest was meant to run.
int s_running_streak = 0;
uint64_t s_ticks = 0;
bool s_armed = false;
char s_heartbeat[64 * 1024];

// The guest is meant to run unless a modal menu holds it or the run has halted.
bool guest_meant_to_run() {
    return s_pauses.load() <= 0 && !__atomic_load_n(&g_psx_fatal_reason, __ATOMIC_ACQUIRE);
}

template <class T> T relaxed(const T& v) {
    return __atomic_load_n(&v, __ATOMIC_RELAXED);
}

void gather(FreezeValues* v) {
    std::memset(v, 0, sizeof *v);
    v->wall = static_cast<int64_t>(time(nullptr));
    v->frame = psx_frame_count();
    v->cycle = psx_get_cycle_count();
    v->cur_fn = relaxed(psx_dispatcher()->current_func_addr);
    v->store_pc = relaxed(g_debug_last_store_pc);
    int in_exc = 0;
    psx_get_freeze_diag(&v->total_checks, &v->dispatch_count, &in_exc, &v->cooldown,
                        &v->exc_entries, &v->reentry_blocks);
    v->in_exc = static_cast<uint32_t>(in_exc);
    sio_get_freeze_diag(&v->sio_irq_pending, &v->sio_irq_countdown, &v->sio_stat, &v->sio_ctrl,
                        &v->card_active);
    v->mc_max = sio_get_mc_max_state();
    v->tx_writes = sio_get_tx_writes();
    v->i_stat = relaxed(i_stat);
    v->i_mask = relaxed(i_mask);
}

void store_sample(const FreezeValues& v) {
    HeartbeatSample& s = s_ring[s_head];
    s.frame = v.frame;
    s.cycle = v.cycle;
    s.reentry_blocks = v.reentry_blocks;
    s.dirty_insns = relaxed(g_dirty_ram_insns_run);
    s.cur_fn = v.cur_fn;
    s.store_pc = v.store_pc;
    s.i_stat = relaxed(i_stat);
    s.sio_stat = v.sio_stat;
    s.sio_ctrl = v.sio_ctrl;
    s.in_exc = static_cast<uint8_t>(v.in_exc);
    s.mc_max = static_cast<uint8_t>(v.mc_max);
    s.wall = v.wall;
    s.tcp_ms = debug_server_get_tcp_stall_ms();
    timers_get_debug(1, &s.t1_count, nullptr, nullptr, &s.t1_irq_fired);
    s.mono_ms = s_monotonic_ms.load()();
    s.emu_wait_ns = s_emu_wait_ns.load()();
    s.guest_running = guest_meant_to_run() ? 1 : 0;
    s.game_native = relaxed(psx_game_unit_stats()->native);
    s_running_streak = s.guest_running ? s_running_streak + 1 : 0;
    s_head = (s_head + 1) % HEARTBEAT_RING_SIZE;
    if (s_count < HEARTBEAT_RING_SIZE) ++s_count;
}

// The machine could not give the emulation thread its time over the window p..c.
bool starved(const HeartbeatSample& p, const HeartbeatSample& c) {
    const uint64_t span_ms = c.mono_ms > p.mono_ms ? c.mono_ms - p.mono_ms : 0;
    if (span_ms >= kLateFactor * kWindowMs) return true;
    const uint64_t wait_ns = c.emu_wait_ns > p.emu_wait_ns ? c.emu_wait_ns - p.emu_wait_ns : 0;
    return span_ms > 0 && wait_ns * kStarvedWaitShare >= span_ms * 1000000u;
}

uint32_t classify() {
    const HeartbeatSample& c = s_ring[(s_head + HEARTBEAT_RING_SIZE - 1) % HEARTBEAT_RING_SIZE];
    const HeartbeatSample& p =
        s_ring[(s_head + HEARTBEAT_RING_SIZE - 1 - kWedgeLookback) % HEARTBEAT_RING_SIZE];
    // Until the guest's first frame the window and the machine are still being made: nothing
    // there can be judged by frames.
    if (p.frame == 0) return WEDGE_NONE;
    const uint64_t dframe = c.frame > p.frame ? c.frame - p.frame : 0;
    const uint64_t dre =
        c.reentry_blocks > p.reentry_blocks ? c.reentry_blocks - p.reentry_blocks : 0;
    // A run that still advances on a starved machine is slow, not frozen; one that advanced
    // nothing at all is frozen whatever the machine's load.
    const bool advancing = dframe > 0 || c.cycle != p.cycle || c.dirty_insns != p.dirty_insns;
    const bool slow_but_starved = advancing && starved(p, c);
    if (c.frame <= p.frame) return slow_but_starved ? WEDGE_NONE : WEDGE_HARD_FREEZE;
    if (dre / dframe > kStormPerFrame) return WEDGE_REENTRY_STORM;
    // A guest waiting for its disc spins in one place and may run slowly: that is a load.
    int (*loading)(void) = s_loading_probe.load();
    if (loading && loading()) return WEDGE_NONE;
    if (dframe < kSlowFrames) return slow_but_starved ? WEDGE_NONE : WEDGE_SLOW_FRAMES;
    // The three marks of a spin are left by dispatches, slow-path stores and the interpreter;
    // the game's generated code calls its own functions directly and stores inline, so while it
    // runs they stand still whether or not it progresses, and only a frozen frame count tells.
    if (c.game_native != p.game_native) return WEDGE_NONE;
    if (c.cur_fn == p.cur_fn && c.store_pc == p.store_pc && c.dirty_insns == p.dirty_insns)
        return WEDGE_SPIN_FREEZE;
    return WEDGE_NONE;
}

// The first hang of a run is named on standard error with its dump, once: a player or a script
// that never opens the diagnostics folder still learns the guest stopped.
bool s_hang_named = false;

void name_hang_once(uint32_t kind) {
    const char* what = kind == WEDGE_HARD_FREEZE     ? "makes no more frames"
                       : kind == WEDGE_SPIN_FREEZE   ? "spins in one place without progress"
                       : kind == WEDGE_REENTRY_STORM ? "re-enters its exception handler without end"
                                                     : nullptr;
    if (!what || s_hang_named) return;
    s_hang_named = true;
    std::fprintf(stderr, "corvane: the guest %s (%s); freeze dump: %s\n", what,
                 wedge_kind_name(kind), freeze_dump_last_path());
    std::fflush(stderr);
}

void write_heartbeat(const FreezeValues& v) {
    const ExceptionStats* const es = psx_exception_stats();
    const DirtyRamStats* const st = dirty_ram_stats();
    JsonOut o = json_out(s_heartbeat, sizeof s_heartbeat);
    jo_str(&o, "{\n  \"backend\": \"");
    jo_str(&o, freeze_dump_backend_tag());
    jo_str(&o, "\",\n");
    jo_member_u64(&o, "wall_clock_epoch", uint64_t(v.wall));
    jo_member_u64(&o, "frame_count", v.frame);
    jo_member_u64(&o, "psx_cycle_count", v.cycle);
    jo_member_hex(&o, "current_func", v.cur_fn, 8);
    jo_member_hex(&o, "last_store_pc", v.store_pc, 8);
    jo_member_u64(&o, "total_checks", v.total_checks);
    jo_member_u64(&o, "dispatch_count", v.dispatch_count);
    jo_member_u64(&o, "in_exception", v.in_exc);
    jo_member_u64(&o, "post_exception_cooldown", v.cooldown);
    jo_member_u64(&o, "exception_entries", v.exc_entries);
    jo_member_u64(&o, "exception_reentry_blocks", v.reentry_blocks);
    jo_member_u64(&o, "sio_irq_pending", uint64_t(v.sio_irq_pending));
    jo_member_u64(&o, "sio_irq_countdown", uint64_t(v.sio_irq_countdown));
    jo_member_hex(&o, "sio_stat", v.sio_stat, 4);
    jo_member_hex(&o, "sio_ctrl", v.sio_ctrl, 4);
    jo_member_u64(&o, "sio_card_active", uint64_t(v.card_active));
    jo_member_hex(&o, "i_stat", v.i_stat, 8);
    jo_member_hex(&o, "i_mask", v.i_mask, 8);
    jo_member_u64(&o, "mc_max_state", uint64_t(v.mc_max));
    jo_member_u64(&o, "tx_writes", uint64_t(v.tx_writes));
    jo_member_u64(&o, "dirty_ram_blocks", relaxed(st->blocks_run));
    jo_member_u64(&o, "dirty_ram_insns", relaxed(g_dirty_ram_insns_run));
    jo_member_u64(&o, "dirty_pump_max_gap_insns", relaxed(st->pump_max_gap_insns));
    jo_member_u64(&o, "dirty_pump_count", relaxed(st->pump_count));
    uint16_t t1_count = 0, t1_target = 0;
    uint32_t t1_mode = 0;
    uint64_t t1_fired = 0;
    timers_get_debug(1, &t1_count, &t1_target, &t1_mode, &t1_fired);
    jo_member_u64(&o, "t1_count", t1_count);
    jo_member_u64(&o, "t1_target", t1_target);
    jo_member_hex(&o, "t1_mode", t1_mode & 0xFFFF, 4);
    jo_member_u64(&o, "t1_clock_src", (t1_mode >> 8) & 3);
    jo_member_u64(&o, "t1_irq_on_target", (t1_mode >> 4) & 1);
    jo_member_u64(&o, "t1_irq_fired", t1_fired);
    uint32_t site = 0, wild = 0, site_sp = 0, guest_sp = 0, unique = 0;
    uint64_t top = 0;
    psx_bail_ledger_top(&site, &wild, &site_sp, &guest_sp, &top, &unique);
    jo_member_hex(&o, "bail_top_site_ra", site, 8);
    jo_member_hex(&o, "bail_top_wild_pc", wild, 8);
    jo_member_hex(&o, "bail_top_site_sp", site_sp, 8);
    jo_member_hex(&o, "bail_top_guest_sp", guest_sp, 8);
    jo_member_u64(&o, "bail_top_count", top);
    jo_member_u64(&o, "bail_unique_keys", unique);
    jo_member_hex(&o, "bail_first_site_ra", relaxed(psx_bail_first()->site_ra), 8);
    jo_member_hex(&o, "bail_first_wild_pc", relaxed(psx_bail_first()->wild_pc), 8);
    jo_member_u64(&o, "bail_first_frame", relaxed(psx_bail_first()->frame));
    jo_member_u64(&o, "bail_first_in_exc", relaxed(psx_bail_first()->in_exc));
    jo_member_u64(&o, "ra_tw_latched", relaxed(psx_ra_tripwire_record()->latched));
    jo_member_hex(&o, "ra_tw_site", relaxed(psx_ra_tripwire_record()->site), 8);
    jo_member_hex(&o, "ra_tw_pc", relaxed(psx_ra_tripwire_record()->pc), 8);
    jo_member_hex(&o, "ra_tw_prev_ra", relaxed(psx_ra_tripwire_record()->prev_ra), 8);
    jo_member_u64(&o, "ra_tw_frame", relaxed(psx_ra_tripwire_record()->frame));
    jo_member_u64(&o, "ra_tw_in_exc", relaxed(psx_ra_tripwire_record()->in_exc));
    jo_member_hex(&o, "ra_tw_sp", relaxed(psx_ra_tripwire_record()->sp), 8);
    jo_member_u64(&o, "vblank_raise_count", interrupts_vblank_raise_count());
    jo_member_u64(&o, "vblank_deliver_count", relaxed(es->vblank_deliver_count));
    jo_member_u64(&o, "vblank_ack_count", relaxed(psx_io_dispatch_stats()->vblank_ack_count));
    jo_member_u64(&o, "irq_deliver_count", relaxed(es->irq_deliver_count));
    jo_member_u64(&o, "tcp_send_stall_ms", debug_server_get_tcp_stall_ms());
    jo_member_u64(&o, "tcp_clients_dropped", debug_server_get_tcp_drops());
    jo_member_u64(&o, "bail_first", relaxed(psx_dispatch_stats()->bail_first));
    jo_member_u64(&o, "bail_resolved", relaxed(psx_dispatch_stats()->bail_resolved));
    jo_member_u64(&o, "bail_flattened", relaxed(psx_dispatch_stats()->bail_flattened));
    jo_member_u64(&o, "bail_anomaly", relaxed(es->bail_anomaly));
    jo_member_u64(&o, "watchdog_ticks", s_ticks);
    jo_member_u64(&o, "guest_running", guest_meant_to_run() ? 1 : 0);
    jo_member_u64(&o, "window_id", s_window_id.load());
    jo_str(&o, "  \"fatal\": ");
    if (const char* fatal = __atomic_load_n(&g_psx_fatal_reason, __ATOMIC_ACQUIRE)) {
        char escaped[kFatalCap + 1];
        const size_t n = jo_escape_into(escaped, kFatalCap, fatal, JSON_CTRL_SPACE);
        jo_str(&o, "\"");
        jo_raw(&o, escaped, n);
        jo_str(&o, "\"");
    } else {
        jo_str(&o, "null");
    }
    jo_str(&o, ",\n  \"ring\":[\n");
    freeze_ring_write(&o, s_ring, s_head, s_count);
    jo_str(&o, "  ],\n");
    o.pos += size_t(hb_format_cpu_scratchpad(o.buf + o.pos, int(o.cap - o.pos)));
    jo_str(&o, "\n}\n");
    if (o.pos == 0 || o.pos >= sizeof s_heartbeat - 1) return;
    char path[4200];
    if (debug_report_path(kHeartbeatPath, path, sizeof path))
        platform::write_file_atomic_raw(path, s_heartbeat, o.pos);
}

// The process may end while a tick is writing: exit waits for that tick, and no tick starts
// after it, so no temporary file of the heartbeat is left behind. The two flags are set and read
// in opposite orders, so either the tick sees the stop or the stop sees the tick.
std::atomic<bool> s_stopping{false};
std::atomic<bool> s_ticking{false};

void watchdog() {
    platform_crash_signals_thread_init();
    for (;;) {
        s_ticking.store(true);
        if (s_stopping.load()) {
            // Parked rather than ended: the thread's own signal stack is not one the C library
            // may free, and the process ends around it anyway.
            s_ticking.store(false);
            for (;;)
                platform_sleep_ms(HEARTBEAT_PERIOD_MS);
        }
        freeze_heartbeat_tick();
        s_ticking.store(false);
        platform_sleep_ms(HEARTBEAT_PERIOD_MS);
    }
}

void stop_watchdog_at_exit() {
    s_stopping.store(true);
    // Bounded: a tick writing a freeze dump takes a few milliseconds, never seconds.
    for (int waited = 0; s_ticking.load() && waited < 2000; ++waited)
        platform_sleep_ms(1);
}

} // namespace

extern "C" const char* wedge_kind_name(uint32_t kind) {
    switch (kind) {
    case WEDGE_HARD_FREEZE:
        return "hard_freeze";
    case WEDGE_REENTRY_STORM:
        return "reentry_storm";
    case WEDGE_SLOW_FRAMES:
        return "slow_frames";
    case WEDGE_FATAL:
        return "fatal";
    case WEDGE_SPIN_FREEZE:
        return "spin_freeze";
    default:
        return "unknown";
    }
}

extern "C" void freeze_heartbeat_tick(void) {
    FreezeValues v;
    gather(&v);
    ++s_ticks;
    store_sample(v);
    // The check needs the sample 19 ticks back, and every sample of that window taken while the
    // guest was meant to run: a pause in a menu, or a halted run, is no freeze.
    const bool checked = s_running_streak > kWedgeLookback;
    const uint32_t kind = checked ? classify() : uint32_t(WEDGE_NONE);
    if (kind == WEDGE_NONE) {
        s_armed = false;
    } else if (!s_armed) {
        s_armed = true;
        if (freeze_dump_write(kind, &v, s_ring, s_head, s_count)) name_hang_once(kind);
    }
    write_heartbeat(v);
}

extern "C" void freeze_heartbeat_set_loading_probe(int (*loading)(void)) {
    s_loading_probe.store(loading);
}

extern "C" void freeze_heartbeat_pause_begin(void) {
    s_pauses.fetch_add(1);
}

extern "C" void freeze_heartbeat_pause_end(void) {
    s_pauses.fetch_sub(1);
}

extern "C" void freeze_heartbeat_set_window(uint64_t id) {
    s_window_id.store(id);
}

extern "C" void freeze_heartbeat_set_clocks(uint64_t (*monotonic_ms)(void),
                                            uint64_t (*emu_wait_ns)(void)) {
    s_monotonic_ms.store(monotonic_ms ? monotonic_ms : real_monotonic_ms);
    s_emu_wait_ns.store(emu_wait_ns ? emu_wait_ns : real_emu_wait_ns);
}

extern "C" void freeze_heartbeat_fatal_dump(const char*) {
    if (s_fatal_dumped.exchange(true)) return;
    s_armed = true;
    FreezeValues v;
    gather(&v);
    freeze_dump_write(WEDGE_FATAL, &v, s_ring, s_head, s_count);
}

extern "C" uint32_t freeze_heartbeat_last_wedge(void) {
    return freeze_dump_last_kind();
}

extern "C" void freeze_heartbeat_reset(void) {
    std::memset(s_ring, 0, sizeof s_ring);
    s_head = s_count = 0;
    s_running_streak = 0;
    s_ticks = 0;
    s_armed = false;
    s_hang_named = false;
    s_fatal_dumped.store(false);
    s_loading_probe.store(nullptr);
    s_pauses.store(0);
    s_window_id.store(0);
    freeze_heartbeat_set_clocks(nullptr, nullptr);
    freeze_dump_reset();
}

extern "C" void freeze_heartbeat_start(const char* tag) {
    if (s_started.load()) return;
    if (tag && *tag) freeze_dump_set_backend_tag(tag);
    platform_thread_sampler_register_current();
    s_emu_tid.store(static_cast<long>(syscall(SYS_gettid)));
    // Stack captures name their frames from the program's own symbol table.
    platform_self_image_ensure();
    try {
        std::thread(watchdog).detach();
        s_started.store(true);
        std::atexit(stop_watchdog_at_exit);
    } catch (...) {
        // No watchdog: the run goes on without heartbeat files.
    }
}
