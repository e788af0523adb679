#include "core/timers.h"

#include "core/bus_devices.h"
#include "core/interrupts.h"
#include "core/frame_timing.h"
#include "core/relaxed_atomic.h"
#include "core/event_record.h"
#include "platform/state_walk.h"
#include "core/timers_snapshot.h"
#include "core/event_queue.h"

namespace {

// The three counters, what each divided clock has received but not yet turned into ticks (CPU
// cycles for the system clock / 8, the dot clock's phase in beam units: a video cycle is one
// frame's CPU cycles) and the interrupt events per counter. counter, mode and target are also
// read by the freeze heartbeat thread (relaxed).
struct TimersState {
    PsxTimer timer[3];
    uint32_t frac[3];
    uint64_t irq_fired[3];
};
TimersState s_timers{};

} // namespace

namespace {

constexpr uint32_t kCyclesPerSysclkDiv8 = 8;
constexpr uint32_t kHblanksPerFrame = 263;
// The slowest dot clock (256 pixels a line) in beam units of the longest frame, the bound of timer
// 0's dot phase.
constexpr uint64_t kMaxDotUnits = 10 * uint64_t(PSX_VBLANK_PERIOD_CYCLES_PAL);
constexpr uint8_t kEventRingEnq = 9;
constexpr uint8_t kEventRingDeq = 10;
constexpr uint8_t kEventRingTimerDetail = 0x18;

// The freeze heartbeat reads counter, mode and target from its own thread.
inline uint16_t counter_of(int t) {
    return PSX_RELAXED_LOAD(&s_timers.timer[t].counter);
}
inline void set_counter(int t, uint32_t v) {
    PSX_RELAXED_STORE(&s_timers.timer[t].counter, static_cast<uint16_t>(v));
}
inline uint32_t mode_of(int t) {
    return PSX_RELAXED_LOAD(&s_timers.timer[t].mode);
}
inline void set_mode(int t, uint32_t v) {
    PSX_RELAXED_STORE(&s_timers.timer[t].mode, v);
}
inline uint16_t target_of(int t) {
    return PSX_RELAXED_LOAD(&s_timers.timer[t].target);
}

inline bool dot_clock(int t, uint32_t mode) {
    return t == 0 && (mode & 0x100);
}
inline bool hblank_clock(int t, uint32_t mode) {
    return t == 1 && (mode & 0x100);
}
// Sources that follow the beam rather than the CPU clock.
inline bool beam_clock(int t, uint32_t mode) {
    return dot_clock(t, mode) || hblank_clock(t, mode);
}

// CPU cycles a tick of a CPU-clocked source takes.
uint32_t cycles_per_tick(int t, uint32_t mode) {
    return (t == 2 && (mode & 0x200)) ? kCyclesPerSysclkDiv8 : 1;
}

// Timer 2 synchronised in mode 0 or 3 holds its counter; its modes 1 and 2 count freely.
bool stopped_by_sync(int t, uint32_t mode) {
    return t == 2 && (mode & 1) && (((mode >> 1) & 3) == 0 || ((mode >> 1) & 3) == 3);
}

// Timers 0 and 1 synchronised to their blank (the horizontal and the vertical one), until a
// mode 3 has seen its first blank.
bool gated_by_blank(int t, uint32_t mode) {
    return t < 2 && (mode & 1) && !(mode & PSX_TIMER_MODE_SYNC_RELEASED);
}

// The beam in units that make every clock involved whole: a video cycle is one frame's CPU
// cycles, so a CPU cycle is lines x video cycles per line. The frame is the vertical blank
// period, split into the standard's lines, each into the standard's video cycles.
struct Beam {
    uint64_t per_cycle; // one CPU cycle
    uint64_t per_dot;
    uint64_t per_line;
    uint64_t per_frame;
    uint64_t hblank; // of each line, from its start
    uint64_t vblank; // of each frame, from its start
};

Beam beam_now() {
    PsxBeamTiming d{};
    g_bus_devices.gpu.beam_timing(&d);
    const uint64_t frame = interrupts_frame_cycles();
    Beam b;
    b.per_cycle = uint64_t(d.lines_per_frame) * d.video_cycles_per_line;
    b.per_dot = uint64_t(d.dot_divider) * frame;
    b.per_line = uint64_t(d.video_cycles_per_line) * frame;
    b.per_frame = b.per_line * d.lines_per_frame;
    b.hblank = uint64_t(d.hblank_cycles) * frame;
    b.vblank = uint64_t(d.vblank_lines) * b.per_line;
    return b;
}

// Where the beam is now: the vertical blank counter says how far into its frame the clock is
// (past one frame when the interrupt is held back, the beam going on regardless).
uint64_t beam_position(const Beam& b) {
    return uint64_t(interrupts_get_cycles_since_vblank() % interrupts_frame_cycles()) * b.per_cycle;
}

// The beam, read once per call and only by a timer that needs it.
struct BeamNow {
    Beam beam{};
    uint64_t x = 0; // where it is
    bool read = false;
    const Beam& get() {
        if (!read) {
            beam = beam_now();
            x = beam_position(beam);
            read = true;
        }
        return beam;
    }
};

// The period and length of timer t's blank: a line's horizontal blank for timer 0, a frame's
// vertical blank for timer 1.
void blank_of(int t, const Beam& b, uint64_t* period, uint64_t* length) {
    *period = t == 0 ? b.per_line : b.per_frame;
    *length = t == 0 ? b.hblank : b.vblank;
}

// The first blank start or end after position x.
uint64_t next_blank_edge(int t, const Beam& b, uint64_t x) {
    uint64_t period, length;
    blank_of(t, b, &period, &length);
    const uint64_t r = x % period;
    return r < length ? x - r + length : x - r + period;
}

// Multiples of m in [from, to): a tick at the instant of a blank edge sees the state after it.
inline uint64_t multiples_between(uint64_t from, uint64_t to, uint64_t m) {
    return (to + m - 1) / m - (from + m - 1) / m;
}

inline uint64_t ceil_cycles(uint64_t units, const Beam& b) {
    return (units + b.per_cycle - 1) / b.per_cycle;
}

// Ticks of timer t's beam source between positions from and to (the dot clock's phase runs on
// whether or not the counter takes them).
uint64_t beam_ticks(int t, uint32_t mode, const Beam& b, uint64_t from, uint64_t to) {
    if (hblank_clock(t, mode)) return multiples_between(from, to, b.per_line);
    if (dot_clock(t, mode)) {
        const uint64_t phase = s_timers.frac[t] + (to - from);
        s_timers.frac[t] = static_cast<uint32_t>(phase % b.per_dot);
        return phase / b.per_dot;
    }
    return multiples_between(from, to, b.per_cycle);
}

uint32_t ticks_to_target(uint16_t counter, uint16_t target) {
    return counter == target ? 0x10000u : static_cast<uint16_t>(target - counter);
}

void interrupt_event(int t) {
    PSX_RELAXED_STORE(&s_timers.irq_fired[t], PSX_RELAXED_LOAD(&s_timers.irq_fired[t]) + 1);
    uint32_t mode = mode_of(t);
    const uint32_t line = PSX_TIMER_IRQ_LINE_0 + t;
    if (!(mode & PSX_TIMER_MODE_TOGGLE)) {
        // A pulse: the request line drops for the moment of the raise.
        set_mode(t, mode & ~PSX_TIMER_MODE_NO_REQUEST);
        psx_irq_raise(line, t);
        mode |= PSX_TIMER_MODE_NO_REQUEST;
    } else {
        s_timers.timer[t].irq_line ^= 1;
        if (s_timers.timer[t].irq_line) {
            mode &= ~PSX_TIMER_MODE_NO_REQUEST;
            set_mode(t, mode);
            psx_irq_raise(line, t);
        } else {
            mode |= PSX_TIMER_MODE_NO_REQUEST;
        }
    }
    if (!(mode & PSX_TIMER_MODE_REPEAT))
        mode &=
            ~(PSX_TIMER_MODE_IRQ_ON_TARGET | PSX_TIMER_MODE_IRQ_ON_WRAP | PSX_TIMER_MODE_REPEAT);
    set_mode(t, mode);
    event_ring_record_aux(kEventRingDeq, kEventRingTimerDetail + t, counter_of(t));
}

void target_event(int t) {
    set_mode(t, mode_of(t) | PSX_TIMER_MODE_REACHED_TARGET);
    if (mode_of(t) & PSX_TIMER_MODE_IRQ_ON_TARGET) interrupt_event(t);
    if (mode_of(t) & PSX_TIMER_MODE_RESET_ON_TARGET) set_counter(t, 0);
}

void wrap_event(int t) {
    set_mode(t, mode_of(t) | PSX_TIMER_MODE_WRAPPED);
    if (mode_of(t) & PSX_TIMER_MODE_IRQ_ON_WRAP) interrupt_event(t);
}

// With no interrupt armed, targets and wraps only set sticky flags, so any number of them is
// settled in closed form. Returns false where the step-by-step walk is still needed: an armed
// interrupt, or a counter above a reset target (it must wrap before the period sets in).
bool settle_quietly(int t, uint32_t ticks) {
    const uint32_t mode = mode_of(t);
    if (mode & (PSX_TIMER_MODE_IRQ_ON_TARGET | PSX_TIMER_MODE_IRQ_ON_WRAP)) return false;
    const uint16_t counter = counter_of(t);
    const uint16_t target = target_of(t);
    const uint32_t to_target = ticks_to_target(counter, target);
    uint32_t flags = 0;
    if (!(mode & PSX_TIMER_MODE_RESET_ON_TARGET) || target == 0) {
        // A reset at target 0 lands where the wrap already put the counter.
        if (ticks >= to_target) flags |= PSX_TIMER_MODE_REACHED_TARGET;
        if (ticks >= 0x10000u - counter) flags |= PSX_TIMER_MODE_WRAPPED;
        set_counter(t, counter + ticks);
    } else {
        if (counter >= target) return false;
        if (ticks < to_target) {
            set_counter(t, counter + ticks);
            return true;
        }
        // From the first reset on, the counter runs 0 .. target - 1 and never wraps.
        flags = PSX_TIMER_MODE_REACHED_TARGET;
        set_counter(t, (ticks - to_target) % target);
    }
    if (flags) set_mode(t, mode | flags);
    return true;
}

// Every step jumps straight to the next target or wrap, so the work follows the events.
void count_ticks(int t, uint32_t ticks) {
    while (ticks) {
        if (settle_quietly(t, ticks)) return;
        const uint16_t counter = counter_of(t);
        const uint32_t to_target = ticks_to_target(counter, target_of(t));
        const uint32_t to_wrap = 0x10000u - counter;
        uint32_t n = ticks;
        if (to_target < n) n = to_target;
        if (to_wrap < n) n = to_wrap;
        set_counter(t, counter + n);
        if (n == to_target) target_event(t);
        if (counter + n == 0x10000u) wrap_event(t);
        ticks -= n;
    }
}

// Counts ticks from a free-running source over the CPU cycles from beam position x on.
void advance_free(int t, uint32_t mode, const Beam& b, uint64_t x, uint32_t cycles) {
    uint64_t ticks;
    if (beam_clock(t, mode)) {
        ticks = beam_ticks(t, mode, b, x, x + uint64_t(cycles) * b.per_cycle);
    } else if (cycles_per_tick(t, mode) != 1) {
        const uint64_t total = uint64_t(s_timers.frac[t]) + cycles;
        ticks = total / kCyclesPerSysclkDiv8;
        s_timers.frac[t] = static_cast<uint32_t>(total % kCyclesPerSysclkDiv8);
    } else {
        ticks = cycles;
    }
    if (ticks) count_ticks(t, static_cast<uint32_t>(ticks));
}

// Timer 0 against the horizontal blank, timer 1 against the vertical: the interval is walked
// from blank edge to blank edge. Mode 0 pauses inside the blank, 1 resets at its start, 2 resets
// there and counts only inside it, 3 waits for the first blank and then runs freely.
void advance_gated(int t, uint32_t mode, const Beam& b, uint64_t x, uint32_t cycles) {
    const uint32_t sync = (mode >> 1) & 3;
    const uint64_t end = x + uint64_t(cycles) * b.per_cycle;
    uint64_t period, length;
    blank_of(t, b, &period, &length);
    while (x < end) {
        const uint64_t edge = next_blank_edge(t, b, x);
        const uint64_t stop = edge < end ? edge : end;
        const bool blank = x % period < length;
        const uint64_t ticks = beam_ticks(t, mode, b, x, stop);
        const bool counting = sync == 0 ? !blank : sync == 1 ? true : sync == 2 ? blank : false;
        if (counting && ticks) count_ticks(t, static_cast<uint32_t>(ticks));
        x = stop;
        if (x != edge || x % period != 0) continue;
        if (sync == 1 || sync == 2) set_counter(t, 0);
        if (sync == 3) {
            set_mode(t, mode_of(t) | PSX_TIMER_MODE_SYNC_RELEASED);
            const uint64_t rest = beam_ticks(t, mode, b, x, end);
            if (rest) count_ticks(t, static_cast<uint32_t>(rest));
            return;
        }
    }
}

void single_tick(int t) {
    const uint16_t old = counter_of(t);
    const uint16_t now = static_cast<uint16_t>(old + 1);
    set_counter(t, now);
    if (now == target_of(t)) target_event(t);
    if (old == 0xFFFF) wrap_event(t);
}

} // namespace

extern "C" void timers_init(void) {
    for (int t = 0; t < 3; t++) {
        set_counter(t, 0);
        set_mode(t, 0);
        PSX_RELAXED_STORE(&s_timers.timer[t].target, uint16_t{0});
        s_timers.timer[t].irq_line = 0;
        s_timers.frac[t] = 0;
        s_timers.irq_fired[t] = 0;
    }
}

extern "C" uint32_t timers_read(uint32_t address) {
    const uint32_t offset = address - PSX_TIMERS_BASE;
    if (offset >= 0x30) return 0;
    const int t = static_cast<int>(offset >> 4);
    switch (offset & 0xF) {
    case 0:
        return counter_of(t);
    case 4: {
        const uint32_t mode = mode_of(t);
        set_mode(t, mode & ~(PSX_TIMER_MODE_REACHED_TARGET | PSX_TIMER_MODE_WRAPPED));
        return mode & ~PSX_TIMER_MODE_SYNC_RELEASED;
    }
    case 8:
        return target_of(t);
    default:
        return 0;
    }
}

extern "C" void timers_write(uint32_t address, uint32_t value) {
    const PsxEventRescheduleOnExit moved{PSX_EVENT_BIT(PSX_EVENT_TIMERS)};
    const uint32_t offset = address - PSX_TIMERS_BASE;
    if (offset >= 0x30) return;
    const int t = static_cast<int>(offset >> 4);
    switch (offset & 0xF) {
    case 0:
        set_counter(t, value & 0xFFFF);
        break;
    case 4:
        set_mode(t, (value & 0x3FF) | PSX_TIMER_MODE_NO_REQUEST);
        set_counter(t, 0);
        s_timers.timer[t].irq_line = 0;
        s_timers.frac[t] = 0;
        event_ring_record_aux(kEventRingEnq, kEventRingTimerDetail + t, target_of(t));
        break;
    case 8:
        PSX_RELAXED_STORE(&s_timers.timer[t].target, static_cast<uint16_t>(value));
        break;
    default:
        break;
    }
}

extern "C" void timers_advance(uint32_t cycles) {
    if (cycles == 0) return;
    BeamNow now;
    for (int t = 0; t < 3; t++) {
        const uint32_t mode = mode_of(t);
        if (stopped_by_sync(t, mode)) continue;
        const bool gated = gated_by_blank(t, mode);
        const Beam& b = (gated || beam_clock(t, mode)) ? now.get() : now.beam;
        if (gated)
            advance_gated(t, mode, b, now.x, cycles);
        else
            advance_free(t, mode, b, now.x, cycles);
    }
}

extern "C" uint32_t timers_cycles_to_irq(uint32_t irq_mask) {
    uint64_t best = 0xFFFFFFFFu;
    BeamNow now;
    for (int t = 0; t < 3; t++) {
        if (!(irq_mask & (1u << (PSX_TIMER_IRQ_LINE_0 + t)))) continue;
        const uint32_t mode = mode_of(t);
        if (!(mode & (PSX_TIMER_MODE_IRQ_ON_TARGET | PSX_TIMER_MODE_IRQ_ON_WRAP))) continue;
        if (stopped_by_sync(t, mode)) continue;
        const bool gated = gated_by_blank(t, mode);
        const Beam& b = (gated || beam_clock(t, mode)) ? now.get() : now.beam;
        const uint64_t x = now.x;
        const uint16_t counter = counter_of(t);
        uint64_t ticks = 0x10000u;
        if (mode & PSX_TIMER_MODE_IRQ_ON_TARGET) ticks = ticks_to_target(counter, target_of(t));
        if ((mode & PSX_TIMER_MODE_IRQ_ON_WRAP) && 0x10000u - counter < ticks)
            ticks = 0x10000u - counter;
        uint64_t candidate;
        if (hblank_clock(t, mode)) {
            // The tick-th line start from here on; the step must take it in.
            const uint64_t at = ((x + b.per_line - 1) / b.per_line + ticks - 1) * b.per_line;
            candidate = (at - x) / b.per_cycle + 1;
        } else if (dot_clock(t, mode)) {
            const uint64_t units = ticks * b.per_dot;
            candidate = s_timers.frac[t] >= units ? 0 : ceil_cycles(units - s_timers.frac[t], b);
        } else {
            const uint64_t cycles = ticks * cycles_per_tick(t, mode);
            candidate = s_timers.frac[t] >= cycles ? 0 : cycles - s_timers.frac[t];
        }
        // A blank edge can pause, reset or release the counter: nothing later is certain. The
        // counting as if free never comes later than the event itself.
        if (gated) {
            const uint64_t edge = ceil_cycles(next_blank_edge(t, b, x) - x, b);
            if (edge < candidate) candidate = edge;
        }
        if (candidate < best) best = candidate;
    }
    return static_cast<uint32_t>(best);
}

extern "C" void timers_tick(uint32_t cycles) {
    if (mode_of(1) & 0x100)
        for (uint32_t i = 0; i < kHblanksPerFrame; i++)
            single_tick(1);
    for (int t = 0; t < 3; t++) {
        if (stopped_by_sync(t, mode_of(t)) || beam_clock(t, mode_of(t))) continue;
        const uint32_t per_tick = cycles_per_tick(t, mode_of(t));
        const uint32_t ticks = per_tick == 1 ? cycles : cycles / kCyclesPerSysclkDiv8;
        for (uint32_t i = 0; i < ticks; i++)
            single_tick(t);
    }
}

extern "C" void timers_get_snapshot(uint16_t counters[3], uint32_t modes[3], uint16_t targets[3],
                                    uint32_t irq_lines[3], uint32_t fracs[3]) {
    for (int t = 0; t < 3; t++) {
        counters[t] = counter_of(t);
        modes[t] = mode_of(t);
        targets[t] = target_of(t);
        irq_lines[t] = s_timers.timer[t].irq_line;
        fracs[t] = s_timers.frac[t];
    }
}

extern "C" void timers_set_snapshot(const uint16_t counters[3], const uint32_t modes[3],
                                    const uint16_t targets[3], const uint32_t irq_lines[3],
                                    const uint32_t fracs[3]) {
    const PsxEventRescheduleOnExit moved{PSX_EVENT_BIT(PSX_EVENT_TIMERS)};
    for (int t = 0; t < 3; t++) {
        set_counter(t, counters[t]);
        set_mode(t, modes[t]);
        PSX_RELAXED_STORE(&s_timers.timer[t].target, targets[t]);
        s_timers.timer[t].irq_line = irq_lines[t];
        s_timers.frac[t] = fracs[t];
    }
}

extern "C" void timers_get_debug(uint32_t timer, uint16_t* counter, uint16_t* target,
                                 uint32_t* mode, uint64_t* irq_events) {
    if (timer > 2) return;
    const int t = static_cast<int>(timer);
    if (counter) *counter = counter_of(t);
    if (target) *target = target_of(t);
    if (mode) *mode = mode_of(t);
    if (irq_events) *irq_events = PSX_RELAXED_LOAD(&s_timers.irq_fired[t]);
}

extern "C" uint64_t timers_irq_fired(uint32_t timer) {
    return timer > 2 ? 0 : PSX_RELAXED_LOAD(&s_timers.irq_fired[timer]);
}

extern "C" uint32_t timers_snapshot_bytes(void) {
    return PSX_TIMERS_SNAPSHOT_BYTES;
}

namespace {

// The five arrays of the snapshot, each whole before the next: the packed 48-byte section.
struct TimersImage {
    uint16_t counters[3], targets[3];
    uint32_t modes[3], irq_lines[3], fracs[3];
    void walk(auto& w) {
        w.le_array(counters);
        w.le_array(modes);
        w.le_array(targets);
        w.le_array(irq_lines);
        w.le_array(fracs);
    }
};

} // namespace

extern "C" uint32_t timers_snapshot_version(void) {
    return PSX_TIMERS_SNAPSHOT_VERSION;
}

extern "C" void timers_snapshot_write(void* buffer) {
    if (!buffer) return;
    TimersImage im;
    timers_get_snapshot(im.counters, im.modes, im.targets, im.irq_lines, im.fracs);
    state_walk_save([&](auto& w) { im.walk(w); }, buffer, PSX_TIMERS_SNAPSHOT_BYTES,
                    PSX_TIMERS_SNAPSHOT_VERSION);
}

extern "C" int timers_snapshot_read(const void* buffer, size_t length) {
    return timers_snapshot_read_version(buffer, length, PSX_TIMERS_SNAPSHOT_VERSION);
}

extern "C" int timers_snapshot_read_version(const void* buffer, size_t length, uint32_t version) {
    if (!buffer || length != PSX_TIMERS_SNAPSHOT_BYTES || version > PSX_TIMERS_SNAPSHOT_VERSION)
        return 0;
    TimersImage im;
    if (!state_walk_load([&](auto& w) { im.walk(w); }, buffer, length, version)) return 0;
    uint16_t* counters = im.counters;
    uint16_t* targets = im.targets;
    uint32_t* modes = im.modes;
    uint32_t* irq_lines = im.irq_lines;
    uint32_t* fracs = im.fracs;
    // Only what the counters themselves can hold: mode bits a write or an event sets, a line
    // that is 0 or 1, and a fraction below one tick of the source the mode selects.
    constexpr uint32_t kModeBits = 0x3FFu | PSX_TIMER_MODE_NO_REQUEST |
                                   PSX_TIMER_MODE_REACHED_TARGET | PSX_TIMER_MODE_WRAPPED |
                                   PSX_TIMER_MODE_SYNC_RELEASED;
    for (int t = 0; t < 3; t++) {
        if ((modes[t] & ~kModeBits) || irq_lines[t] > 1) return 0;
        // The dot clock keeps its phase in beam units; the horizontal blank keeps none.
        const uint64_t limit = dot_clock(t, modes[t])      ? kMaxDotUnits
                               : hblank_clock(t, modes[t]) ? 1
                                                           : cycles_per_tick(t, modes[t]);
        if (fracs[t] >= limit) return 0;
    }
    timers_set_snapshot(counters, modes, targets, irq_lines, fracs);
    return 1;
}
