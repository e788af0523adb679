#include "core/event_queue.h"

#include "core/bus_devices.h"
#include "core/dma.h"
#include "core/interrupts.h"
#include "core/timers.h"
#include "platform/state_walk.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <type_traits>

namespace {

// The entries by id (id = priority) and the order they fall due in.
struct EventQueueState {
    uint64_t cycle[PSX_EVENT_COUNT];
    uint8_t next[PSX_EVENT_COUNT];
    uint8_t head;
};

// The serial port and the CD-ROM are rows the bus installs later, so they are reached through
// the bus at each call.
void sio_step(uint32_t n) {
    g_bus_devices.sio.advance(n);
}
uint32_t sio_to_irq(uint32_t mask) {
    return g_bus_devices.sio.cycles_to_irq(mask);
}
uint32_t sio_to_event() {
    return sio_to_irq(0xFFFFFFFFu);
}
void cdrom_step(uint32_t n) {
    g_bus_devices.cdrom.advance(n);
}
uint32_t cdrom_to_irq(uint32_t mask) {
    return g_bus_devices.cdrom.cycles_to_irq(mask);
}
uint32_t cdrom_to_event() {
    return cdrom_to_irq(0xFFFFFFFFu);
}
uint32_t timers_to_event() {
    return timers_cycles_to_irq(0xFFFFFFFFu);
}
// The frame countdown is the GPU's, by its beam.
void vblank_step(uint32_t n) {
    g_bus_devices.gpu.frame_advance(n);
}
uint32_t vblank_to_event() {
    return g_bus_devices.gpu.cycles_to_vblank();
}
uint32_t vblank_to_irq(uint32_t mask) {
    return (mask & (1u << PSX_IRQ_VBLANK)) ? vblank_to_event() : 0xFFFFFFFFu;
}

// In priority order: the order a catch-up step has always moved the devices in.
constexpr PsxEventSource kSources[PSX_EVENT_COUNT] = {
    {"sio", sio_step, sio_to_event, sio_to_irq},
    {"cdrom", cdrom_step, cdrom_to_event, cdrom_to_irq},
    {"dma", dma_advance, dma_cycles_to_internal_event, dma_cycles_to_irq},
    {"timers", timers_advance, timers_to_event, timers_cycles_to_irq},
    {"vblank", vblank_step, vblank_to_event, vblank_to_irq},
};

constexpr size_t kEntryBytes = PSX_EVENT_QUEUE_SNAPSHOT_ENTRY_BYTES;
static_assert(kEntryBytes == PSX_EVENT_NAME_BYTES + 8);

// Every entry linked, in priority order, at the cycle that never comes.
constexpr EventQueueState unscheduled() {
    EventQueueState q{};
    for (uint32_t id = 0; id < PSX_EVENT_COUNT; ++id) {
        q.cycle[id] = PSX_EVENT_NEVER;
        q.next[id] = uint8_t(id + 1 < PSX_EVENT_COUNT ? id + 1 : uint32_t(PSX_EVENT_END));
    }
    q.head = 0;
    return q;
}

EventQueueState s_queue = unscheduled();
constexpr uint32_t kAllEvents = (1u << PSX_EVENT_COUNT) - 1;
// Entries whose devices moved their next event since the queue last asked them.
uint32_t s_touched = kAllEvents;

void reschedule_mask(uint64_t now, uint32_t mask) {
    for (uint32_t id = 0; mask; ++id, mask >>= 1)
        if (mask & 1) psx_event_schedule(id, psx_event_query(id, now));
}

// Whether entry a falls due before entry b: the earlier cycle, then the higher priority.
inline bool before(uint32_t a, uint32_t b) {
    return s_queue.cycle[a] < s_queue.cycle[b] || (s_queue.cycle[a] == s_queue.cycle[b] && a < b);
}

void unlink(uint32_t id) {
    uint8_t* link = &s_queue.head;
    while (*link != PSX_EVENT_END && *link != id)
        link = &s_queue.next[*link];
    if (*link == id) *link = s_queue.next[id];
}

void link_in_order(uint32_t id) {
    uint8_t* link = &s_queue.head;
    while (*link != PSX_EVENT_END && before(*link, id))
        link = &s_queue.next[*link];
    s_queue.next[id] = *link;
    *link = uint8_t(id);
}

} // namespace

extern "C" void psx_event_queue_reset(void) {
    s_queue = unscheduled();
    s_touched = kAllEvents;
}

extern "C" void psx_event_touch(uint32_t id) {
    if (id < PSX_EVENT_COUNT) s_touched |= PSX_EVENT_BIT(id);
}

extern "C" void psx_event_touch_mask(uint32_t mask) {
    s_touched |= mask & kAllEvents;
}

extern "C" void psx_event_touch_all(void) {
    s_touched = kAllEvents;
}

extern "C" const char* psx_event_name(uint32_t id) {
    return id < PSX_EVENT_COUNT ? kSources[id].name : "";
}

extern "C" int psx_event_find(const char* name) {
    for (uint32_t id = 0; id < PSX_EVENT_COUNT; ++id)
        if (strncmp(kSources[id].name, name, PSX_EVENT_NAME_BYTES) == 0) return int(id);
    return -1;
}

extern "C" void psx_event_schedule(uint32_t id, uint64_t cycle) {
    if (id >= PSX_EVENT_COUNT || s_queue.cycle[id] == cycle) return;
    unlink(id);
    s_queue.cycle[id] = cycle;
    link_in_order(id);
}

extern "C" uint64_t psx_event_cycle(uint32_t id) {
    return id < PSX_EVENT_COUNT ? s_queue.cycle[id] : PSX_EVENT_NEVER;
}

extern "C" uint32_t psx_event_head(void) {
    return s_queue.head;
}

extern "C" uint32_t psx_event_next(uint32_t id) {
    return id < PSX_EVENT_COUNT ? s_queue.next[id] : uint32_t(PSX_EVENT_END);
}

extern "C" uint64_t psx_event_head_cycle(void) {
    return s_queue.head == PSX_EVENT_END ? PSX_EVENT_NEVER : s_queue.cycle[s_queue.head];
}

extern "C" void psx_events_step(uint32_t n) {
    for (const PsxEventSource& source : kSources)
        source.step(n);
}

extern "C" uint64_t psx_event_query(uint32_t id, uint64_t now) {
    if (id >= PSX_EVENT_COUNT) return PSX_EVENT_NEVER;
    const uint32_t d = kSources[id].cycles_to_event();
    return d == 0xFFFFFFFFu ? PSX_EVENT_NEVER : now + d;
}

extern "C" void psx_events_reschedule_all(uint64_t now) {
    s_touched = 0;
    reschedule_mask(now, kAllEvents);
}

extern "C" void psx_events_reschedule_due(uint64_t now, uint32_t mask) {
    mask |= s_touched;
    s_touched = 0;
    for (uint32_t id = s_queue.head; id != PSX_EVENT_END && s_queue.cycle[id] <= now;
         id = s_queue.next[id])
        mask |= PSX_EVENT_BIT(id);
    reschedule_mask(now, mask);
}

extern "C" void psx_events_reschedule_marked(uint64_t now, uint32_t mask) {
    mask |= s_touched;
    s_touched = 0;
    reschedule_mask(now, mask);
}

#ifdef CORVANE_EVENT_CHECKS
extern "C" int psx_events_first_stale(uint64_t now) {
    for (uint32_t id = 0; id < PSX_EVENT_COUNT; ++id) {
        // An entry that came due earlier and one due now both make the next fold catch up.
        const uint64_t held = s_queue.cycle[id] < now ? now : s_queue.cycle[id];
        if (held != psx_event_query(id, now)) return int(id);
    }
    return -1;
}

extern "C" void psx_events_report_stale(uint32_t id, uint64_t now, const char* after) {
    fprintf(stderr,
            "event queue: entry \"%s\" holds cycle %llu but its device puts its next event at "
            "%llu (now %llu), after %s: a path changed the device without moving its entry\n",
            psx_event_name(id), (unsigned long long)psx_event_cycle(id),
            (unsigned long long)psx_event_query(id, now), (unsigned long long)now, after);
    abort();
}

extern "C" void psx_events_verify(uint64_t now, const char* after) {
    const int stale = psx_events_first_stale(now);
    if (stale >= 0) psx_events_report_stale(uint32_t(stale), now, after);
}
#endif

extern "C" uint32_t psx_events_cycles_to_irq(uint32_t irq_mask) {
    uint32_t nearest = 0xFFFFFFFFu;
    for (const PsxEventSource& source : kSources) {
        const uint32_t d = source.cycles_to_irq(irq_mask);
        if (d < nearest) nearest = d;
    }
    return nearest;
}

namespace {

// Every entry of this build in id order on save. On load the blob's entries may come in any
// order and name events this build lacks; they are gathered first and scheduled only once the
// whole blob has been walked, so a torn blob changes nothing.
struct QueueImage {
    uint64_t cycle[PSX_EVENT_COUNT];
    bool named[PSX_EVENT_COUNT] = {};

    void walk(auto& w) {
        if constexpr (std::remove_reference_t<decltype(w)>::loading()) {
            while (w.ok && w.at < w.size) {
                char name[PSX_EVENT_NAME_BYTES + 1] = {};
                uint64_t at = 0;
                w.bytes(name, PSX_EVENT_NAME_BYTES);
                w.le(at);
                const int id = psx_event_find(name);
                if (w.ok && id >= 0) {
                    cycle[id] = at;
                    named[id] = true;
                }
            }
        } else {
            for (uint32_t id = 0; id < PSX_EVENT_COUNT; ++id) {
                char name[PSX_EVENT_NAME_BYTES] = {};
                memcpy(name, kSources[id].name, strnlen(kSources[id].name, PSX_EVENT_NAME_BYTES));
                w.bytes(name, PSX_EVENT_NAME_BYTES);
                w.le(cycle[id]);
            }
        }
    }
};

} // namespace

extern "C" uint32_t psx_event_queue_snapshot_version(void) {
    return PSX_EVENT_QUEUE_SNAPSHOT_VERSION;
}

extern "C" size_t psx_event_queue_snapshot_bytes(void) {
    QueueImage image{};
    return state_walk_count([&](auto& w) { image.walk(w); }, PSX_EVENT_QUEUE_SNAPSHOT_VERSION);
}

extern "C" void psx_event_queue_snapshot_write(uint8_t* out) {
    QueueImage image{};
    memcpy(image.cycle, s_queue.cycle, sizeof image.cycle);
    state_walk_save([&](auto& w) { image.walk(w); }, out, psx_event_queue_snapshot_bytes(),
                    PSX_EVENT_QUEUE_SNAPSHOT_VERSION);
}

extern "C" int psx_event_queue_snapshot_read_version(const uint8_t* in, size_t length,
                                                     uint32_t version) {
    if (!in || length % kEntryBytes != 0 || version > PSX_EVENT_QUEUE_SNAPSHOT_VERSION) return 0;
    QueueImage image{};
    if (!state_walk_load([&](auto& w) { image.walk(w); }, in, length, version)) return 0;
    for (uint32_t id = 0; id < PSX_EVENT_COUNT; ++id)
        if (image.named[id]) psx_event_schedule(id, image.cycle[id]);
    return 1;
}
