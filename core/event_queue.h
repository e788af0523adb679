#pragma once
/* The machine's event queue: each device's next event, by name, at an absolute guest cycle, kept
   in order of cycle and then priority. The clock's service deadline is the queue's head.

   Priority is the order in which a catch-up step moves the devices (serial port, CD-ROM, DMA,
   root counters, vertical blank), so two events of one cycle run in that order. A device moves
   its own entry where it sets its next event (a register access, another device's transfer, the
   host); inside a catch-up step that move waits until every device has made the step. A step
   that does not reach a device's event leaves that entry's absolute cycle where it was, so after
   a step only the entries that came due and those whose move waited are asked again. Builds with
   CORVANE_EVENT_CHECKS (the sanitized test build) hold every entry against its device after each
   access and each catch-up step and stop on the first that a path forgot to move. */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    PSX_EVENT_SIO = 0,
    PSX_EVENT_CDROM = 1,
    PSX_EVENT_DMA = 2,
    PSX_EVENT_TIMERS = 3,
    PSX_EVENT_VBLANK = 4,
    PSX_EVENT_COUNT = 5,
    PSX_EVENT_END = 0xFF, /* the link after the last entry */
    PSX_EVENT_NAME_BYTES = 8,
};
#define PSX_EVENT_BIT(id) (1u << (id))

/* No event pending: an entry at this cycle never reaches the head's deadline. */
#define PSX_EVENT_NEVER UINT64_MAX

/* One device as the queue serves it. */
typedef struct PsxEventSource {
    char name[PSX_EVENT_NAME_BYTES];
    /* Moves the device forward by that many cycles, running whatever falls due. */
    void (*step)(uint32_t cycles);
    /* Cycles until its next event: 0 when one is due now, 0xFFFFFFFF when none is. */
    uint32_t (*cycles_to_event)(void);
    /* Cycles until its next interrupt that the mask (I_MASK layout) enables. */
    uint32_t (*cycles_to_irq)(uint32_t irq_mask);
} PsxEventSource;

/* Every entry unscheduled, and marked to be asked again at the next catch-up. */
void psx_event_queue_reset(void);

const char* psx_event_name(uint32_t id);
/* The id of the event of that name, -1 for none. */
int psx_event_find(const char* name);

/* Moves the entry to `cycle` (PSX_EVENT_NEVER: unscheduled), keeping the order. */
void psx_event_schedule(uint32_t id, uint64_t cycle);
uint64_t psx_event_cycle(uint32_t id);
/* The head: the id of the first event to fall due (PSX_EVENT_END when none), and its cycle. */
uint32_t psx_event_head(void);
uint64_t psx_event_head_cycle(void);
/* The entry that falls due after `id` (PSX_EVENT_END after the last). */
uint32_t psx_event_next(uint32_t id);

/* A device that has just set its next event (an access to it, another device, the host) moves
   its entry to where its state now puts it. Inside a catch-up step, or while the devices stand
   behind the clock, the state is not yet the step's end: the entry only waits, marked, to be
   asked when the step is over (or the devices catch up). The mark is taken either way, so a
   device stepped by a direct call rather than by a catch-up is asked again at the next access. */
void psx_event_reschedule(uint32_t id);
void psx_event_reschedule_mask(uint32_t mask);

/* Marks the entry to be asked again at the next catch-up or register access: what the device's
   next event is measured from moved (the machine reset or loaded, the clock moved under it). */
void psx_event_touch(uint32_t id);
void psx_event_touch_mask(uint32_t mask);
void psx_event_touch_all(void);

/* One catch-up step: every device moved by n cycles, in priority order. */
void psx_events_step(uint32_t n);
/* Each device's entry moved to where its own state now puts its next event, counted from now. */
void psx_events_reschedule_all(uint64_t now);
/* The entries that came due by `now`, those marked and those of `mask` moved to where their
   devices now put them; every other entry already stands where its device puts it. */
void psx_events_reschedule_due(uint64_t now, uint32_t mask);
/* The entries of `mask` and those marked moved; an entry that came due and is not among them
   keeps its cycle until the catch-up reaches it. */
void psx_events_reschedule_marked(uint64_t now, uint32_t mask);
/* Where the device of that entry now puts its next event, counted from now (PSX_EVENT_NEVER for
   none): the cycle to schedule the entry at. */
uint64_t psx_event_query(uint32_t id, uint64_t now);
#ifdef CORVANE_EVENT_CHECKS
/* Holds every entry against a full query of its device at `now` (an entry already due counts as
   due now): the id of the first that differs, -1 when all hold. */
int psx_events_first_stale(uint64_t now);
/* Aborts, naming the entry, both cycles and `after`. */
void psx_events_report_stale(uint32_t id, uint64_t now, const char* after)
    __attribute__((noreturn));
/* Both: aborts on the first entry that differs. */
void psx_events_verify(uint64_t now, const char* after);
#endif
/* Cycles until the nearest interrupt the mask enables, over every device; 0xFFFFFFFF for none. */
uint32_t psx_events_cycles_to_irq(uint32_t irq_mask);

/* The queue saved by name: each entry as its name (8 bytes, zero-padded) and its cycle (8 bytes,
   little-endian, all ones when unscheduled). Reading skips names it does not know, keeps the
   cycle of an entry the blob does not name, and fails, changing nothing, on a length that is not
   a whole number of entries. The version is the blob's layout; the write makes the newest. */
enum { PSX_EVENT_QUEUE_SNAPSHOT_VERSION = 0, PSX_EVENT_QUEUE_SNAPSHOT_ENTRY_BYTES = 16 };
uint32_t psx_event_queue_snapshot_version(void);
size_t psx_event_queue_snapshot_bytes(void);
void psx_event_queue_snapshot_write(uint8_t* out);
int psx_event_queue_snapshot_read_version(const uint8_t* in, size_t length, uint32_t version);

#ifdef __cplusplus
}

/* Reschedules the entries when the access it guards is over, whichever way it leaves: the
   device's state is then the access's last word, and a catch-up the access itself runs does not
   come after it. */
struct PsxEventRescheduleOnExit {
    uint32_t mask;
    ~PsxEventRescheduleOnExit() { psx_event_reschedule_mask(mask); }
};
#endif
