#include "core/timers.h"

#include "core/interrupts.h"
#include "core/relaxed_atomic.h"
#include "debug/event_ring.h"

extern "C" {
PsxTimer timers[3];
uint32_t timer_frac[3];
uint64_t g_timer_irq_fired[3];
}

namespace {

constexpr uint32_t kCyclesPerDot = 5;
// The horizontal blank is a fixed fraction of the CPU clock: 263 of them per 564,480-cycle frame.
constexpr uint32_t kCyclesPerHblank = 2146;
constexpr uint32_t kCyclesPerSysclkDiv8 = 8;
constexpr uint32_t kHblanksPerFrame = 263;
constexpr uint8_t kEventRingEnq = 9;
constexpr uint8_t kEventRingDeq = 10;
constexpr uint8_t kEventRingTimerDetail = 0x18;

// The freeze heartbeat reads counter, mode and target from its own thread.
inline uint16_t counter_of(int t) {
    return PSX_RELAXED_LOAD(&timers[t].counter);
}
inline void set_counter(int t, uint32_t v) {
    PSX_RELAXED_STORE(&timers[t].counter, static_cast<uint16_t>(v));
}
inline uint32_t mode_of(int t) {
    return PSX_RELAXED_LOAD(&timers[t].mode);
}
inline void set_mode(int t, uint32_t v) {
    PSX_RELAXED_STORE(&timers[t].mode, v);
}
inline uint16_t target_of(int t) {
    return PSX_RELAXED_LOAD(&timers[t].target);
}

uint32_t cycles_per_tick(int t, uint32_t mode) {
    switch (t) {
    case 0:
        return (mode & 0x100) ? kCyclesPerDot : 1;
    case 1:
        return (mode & 0x100) ? kCyclesPerHblank : 1;
    default:
        return (mode & 0x200) ? kCyclesPerSysclkDiv8 : 1;
    }
}

// Timer 2 synchronised in mode 0 or 3 holds its counter; its modes 1 and 2 count freely.
bool stopped_by_sync(int t, uint32_t mode) {
    return t == 2 && (mode & 1) && (((mode >> 1) & 3) == 0 || ((mode >> 1) & 3) == 3);
}

uint32_t ticks_to_target(uint16_t counter, uint16_t target) {
    return counter == target ? 0x10000u : static_cast<uint16_t>(target - counter);
}

void interrupt_event(int t) {
    PSX_RELAXED_STORE(&g_timer_irq_fired[t], PSX_RELAXED_LOAD(&g_timer_irq_fired[t]) + 1);
    uint32_t mode = mode_of(t);
    const uint32_t line = PSX_TIMER_IRQ_LINE_0 + t;
    if (!(mode & PSX_TIMER_MODE_TOGGLE)) {
        // A pulse: the request line drops for the moment of the raise.
        set_mode(t, mode & ~PSX_TIMER_MODE_NO_REQUEST);
        psx_irq_raise(line, t);
        mode |= PSX_TIMER_MODE_NO_REQUEST;
    } else {
        timers[t].irq_line ^= 1;
        if (timers[t].irq_line) {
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

void single_tick(int t) {
    const uint16_t old = counter_of(t);
    const uint16_t now = static_cast<uint16_t>(old + 1);
    set_counter(t, now);
    if (now == target_of(t)) target_event(t);
    if (old == 0xFFFF) wrap_event(t);
}

void put_u16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put_u32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t get_u16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t get_u32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

extern "C" void timers_init(void) {
    for (int t = 0; t < 3; t++) {
        set_counter(t, 0);
        set_mode(t, 0);
        PSX_RELAXED_STORE(&timers[t].target, uint16_t{0});
        timers[t].irq_line = 0;
        timer_frac[t] = 0;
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
        return mode;
    }
    case 8:
        return target_of(t);
    default:
        return 0;
    }
}

extern "C" void timers_write(uint32_t address, uint32_t value) {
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
        timers[t].irq_line = 0;
        timer_frac[t] = 0;
        event_ring_record_aux(kEventRingEnq, kEventRingTimerDetail + t, target_of(t));
        break;
    case 8:
        PSX_RELAXED_STORE(&timers[t].target, static_cast<uint16_t>(value));
        break;
    default:
        break;
    }
}

extern "C" void timers_advance(uint32_t cycles) {
    if (cycles == 0) return;
    for (int t = 0; t < 3; t++) {
        if (stopped_by_sync(t, mode_of(t))) continue;
        const uint32_t per_tick = cycles_per_tick(t, mode_of(t));
        uint32_t ticks = cycles;
        if (per_tick != 1) {
            const uint64_t total = uint64_t(timer_frac[t]) + cycles;
            ticks = static_cast<uint32_t>(total / per_tick);
            timer_frac[t] = static_cast<uint32_t>(total % per_tick);
            if (ticks == 0) continue;
        }
        count_ticks(t, ticks);
    }
}

extern "C" uint32_t timers_cycles_to_irq(uint32_t irq_mask) {
    uint32_t best = 0xFFFFFFFFu;
    for (int t = 0; t < 3; t++) {
        if (!(irq_mask & (1u << (PSX_TIMER_IRQ_LINE_0 + t)))) continue;
        const uint32_t mode = mode_of(t);
        if (!(mode & (PSX_TIMER_MODE_IRQ_ON_TARGET | PSX_TIMER_MODE_IRQ_ON_WRAP))) continue;
        if (stopped_by_sync(t, mode)) continue;
        const uint16_t counter = counter_of(t);
        uint32_t ticks = 0x10000u;
        if (mode & PSX_TIMER_MODE_IRQ_ON_TARGET) ticks = ticks_to_target(counter, target_of(t));
        if ((mode & PSX_TIMER_MODE_IRQ_ON_WRAP) && 0x10000u - counter < ticks)
            ticks = 0x10000u - counter;
        const uint64_t cycles = uint64_t(ticks) * cycles_per_tick(t, mode);
        const uint64_t candidate = timer_frac[t] >= cycles ? 0 : cycles - timer_frac[t];
        if (candidate < best) best = static_cast<uint32_t>(candidate);
    }
    return best;
}

extern "C" void timers_tick(uint32_t cycles) {
    if (mode_of(1) & 0x100)
        for (uint32_t i = 0; i < kHblanksPerFrame; i++)
            single_tick(1);
    for (int t = 0; t < 3; t++) {
        if (stopped_by_sync(t, mode_of(t))) continue;
        const uint32_t per_tick = cycles_per_tick(t, mode_of(t));
        uint32_t ticks = 0;
        if (per_tick == 1)
            ticks = cycles;
        else if (per_tick == kCyclesPerSysclkDiv8)
            ticks = cycles / kCyclesPerSysclkDiv8;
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
        irq_lines[t] = timers[t].irq_line;
        fracs[t] = timer_frac[t];
    }
}

extern "C" void timers_set_snapshot(const uint16_t counters[3], const uint32_t modes[3],
                                    const uint16_t targets[3], const uint32_t irq_lines[3],
                                    const uint32_t fracs[3]) {
    for (int t = 0; t < 3; t++) {
        set_counter(t, counters[t]);
        set_mode(t, modes[t]);
        PSX_RELAXED_STORE(&timers[t].target, targets[t]);
        timers[t].irq_line = irq_lines[t];
        timer_frac[t] = fracs[t];
    }
}

extern "C" void timers_get_debug(uint32_t timer, uint16_t* counter, uint16_t* target,
                                 uint32_t* mode, uint64_t* irq_events) {
    if (timer > 2) return;
    const int t = static_cast<int>(timer);
    if (counter) *counter = counter_of(t);
    if (target) *target = target_of(t);
    if (mode) *mode = mode_of(t);
    if (irq_events) *irq_events = PSX_RELAXED_LOAD(&g_timer_irq_fired[t]);
}

extern "C" uint32_t timers_snapshot_bytes(void) {
    return PSX_TIMERS_SNAPSHOT_BYTES;
}

extern "C" void timers_snapshot_write(void* buffer) {
    if (!buffer) return;
    uint16_t counters[3], targets[3];
    uint32_t modes[3], irq_lines[3], fracs[3];
    timers_get_snapshot(counters, modes, targets, irq_lines, fracs);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    for (int t = 0; t < 3; t++) {
        put_u16(out + 0 + 2 * t, counters[t]);
        put_u32(out + 6 + 4 * t, modes[t]);
        put_u16(out + 18 + 2 * t, targets[t]);
        put_u32(out + 24 + 4 * t, irq_lines[t]);
        put_u32(out + 36 + 4 * t, fracs[t]);
    }
}

extern "C" int timers_snapshot_read(const void* buffer, size_t length) {
    if (!buffer || length != PSX_TIMERS_SNAPSHOT_BYTES) return 0;
    const uint8_t* in = static_cast<const uint8_t*>(buffer);
    uint16_t counters[3], targets[3];
    uint32_t modes[3], irq_lines[3], fracs[3];
    for (int t = 0; t < 3; t++) {
        counters[t] = get_u16(in + 0 + 2 * t);
        modes[t] = get_u32(in + 6 + 4 * t);
        targets[t] = get_u16(in + 18 + 2 * t);
        irq_lines[t] = get_u32(in + 24 + 4 * t);
        fracs[t] = get_u32(in + 36 + 4 * t);
    }
    // Only what the counters themselves can hold: mode bits a write or an event sets, a line
    // that is 0 or 1, and a fraction below one tick of the source the mode selects.
    constexpr uint32_t kModeBits =
        0x3FFu | PSX_TIMER_MODE_NO_REQUEST | PSX_TIMER_MODE_REACHED_TARGET | PSX_TIMER_MODE_WRAPPED;
    for (int t = 0; t < 3; t++) {
        if ((modes[t] & ~kModeBits) || irq_lines[t] > 1) return 0;
        if (fracs[t] >= cycles_per_tick(t, modes[t])) return 0;
    }
    timers_set_snapshot(counters, modes, targets, irq_lines, fracs);
    return 1;
}
